#include "common/messages.h"

namespace common {

// Without a catalogue bound yet, every message is its English id.
const char* Tr(const char* id) { return id; }

}  // namespace common

// Files held in memory under DOS names. A DosFs given such a store (see
// DosFs::UseMemory) finds every file in it and nothing on disk: InFile reads
// a file of the store, OutFile writes a new one into it, MakeDir and IdOf ask
// it. So one tool can run another tool's steps in-process, their inputs
// given and their outputs taken as bytes, without touching the disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class MemoryFiles {
 public:
  virtual ~MemoryFiles() = default;

  // The name a DOS path has in a store: without its drive and without "."
  // components, its separators "\", A to Z folded to a to z.
  static std::string Key(std::string_view dos);

  // The bytes of the file that `key` names, or false when the store has
  // none. The bytes stay valid until the store is next asked for a file.
  virtual bool Find(std::string_view key, std::span<const std::uint8_t>& bytes) = 0;
  // Where the bytes of a file created as `dos` (key `key`) go, or nullptr
  // when the store takes no such file. The vector is empty, and stays the
  // store's until Closed(key) tells that the writer is done with it.
  virtual std::vector<std::uint8_t>* Create(std::string_view key, std::string_view dos) = 0;
  virtual void Closed(std::string_view key) = 0;
  // A directory made: true when it is new.
  virtual bool MakeDir(std::string_view key) = 0;
};

}  // namespace common

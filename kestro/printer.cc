#include "kestro/printer.h"

#include <cstring>
#include <string>

#include "common/cp437.h"

namespace kestro {
namespace {

constexpr char kQuote = '"';

// `text` at `at`; returns the end.
char* Put(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// `text` in double quotes and `after`.
char* PutQuoted(char* at, std::string_view text, std::string_view after) {
  *at++ = kQuote;
  at = Put(at, text);
  *at++ = kQuote;
  return Put(at, after);
}

}  // namespace

void Printer::ListOpened(std::string_view path) { con_.WritePathLine(CP437_OE_UPPER "ffne Namensliste ", path, ""); }

void Printer::ListNotOpened(std::string_view path) {
  con_.WritePathLine("Namensliste ", path, " konnte nicht ge" CP437_OE "ffnet werden !");
}

void Printer::NamesAnImage(std::string_view path) {
  con_.WritePathLine("Datei ", path, " tr" CP437_AE "gt den Namen eines Diskfiles !");
}

void Printer::ImageCreated(std::string_view path) { con_.WritePathLine("Erzeuge Diskfile ", path, ""); }

void Printer::ImageNotCreated(std::string_view path) {
  con_.WritePathLine("Diskfile ", path, " konnte nicht erzeugt werden !");
}

void Printer::ListFault(namelist::Read fault) {
  switch (fault) {
    case namelist::Read::kNoQuote:
      con_.WriteLine("Fehler in Namensliste: Zeile mu" CP437_SZ " mit \" beginnen !");
      break;
    case namelist::Read::kNoComma: con_.WriteLine("Fehler in Namensliste: Komma zwischen Namen fehlt !"); break;
    case namelist::Read::kDosUnquoted:
      con_.WriteLine("Fehler in Namensliste: Name mu" CP437_SZ " in \"\" stehen !");
      break;
    // A quote that is never closed ends the run without a word.
    default: break;
  }
}

void Printer::DataFileNotOpened(std::string_view path) {
  con_.WritePathLine("Datei ", path, " konnte nicht ge" CP437_OE "ffnet werden !");
}

void Printer::TooLarge(std::string_view path) {
  con_.WritePathLine("Datei ", path, " ist zu gro" CP437_SZ " f" CP437_UE "r ein Diskfile !");
}

char* Printer::EchoHead(std::string_view path, std::string_view cbm) {
  con_.Write("\"");
  con_.WritePath(path);
  return PutQuoted(Put(echo_, "\" => "), cbm, " ");
}

char Printer::AskUpcase(std::string_view path, std::string_view cbm) {
  char* e = EchoHead(path, cbm);
  con_.Write(std::string_view(echo_, static_cast<std::size_t>(e - echo_)));
  asked_ = true;
  // Only a question needs the place behind the echo: asking a terminal for
  // it costs a round trip.
  common::CursorPos at = con_.Where();
  con_.EndLine();
  con_.Write("       Upcase ? (Yes/No/All/<Esc>) ");
  char answer;
  for (;;) {
    int key = common::UpCase(static_cast<char>(con_.ReadKey()));
    answer = static_cast<char>(key);
    if (key == 'J' || key == 'Y' || key == 'N' || key == 'A' || key == common::kKeyEsc) break;
  }
  // Wipe the question, then go back behind the echo; when the echo stood on
  // the last row, opening the question's line scrolled it up by one.
  con_.GotoXY(1, con_.Where().y);
  con_.Write(std::string(36, ' '));
  con_.GotoXY(1, con_.Where().y);
  if (con_.Where().y == at.y) --at.y;
  con_.GotoXY(at.x, at.y);
  return answer;
}

void Printer::Entry(const Echo& echo) {
  char* e = asked_ ? echo_ : EchoHead(echo.path, echo.cbm);
  asked_ = false;
  if (echo.upcased) e = PutQuoted(Put(e, "=> "), echo.upper, " ");
  if (echo.type != " ") {
    *e++ = '(';
    e = Put(e, echo.type);
    *e++ = ')';
  }
  con_.WriteLine(std::string_view(echo_, static_cast<std::size_t>(e - echo_)));
}

void Printer::Note(TypeNote note) {
  if (note == TypeNote::kDelWithData)
    con_.WriteLine("  DEL-Files l" CP437_AE "nger als 0 !!! Wird als USR-File " CP437_UE "bertragen !");
  else
    con_.WriteLine("  REL-Files !!! Wird als USR-File " CP437_UE "bertragen !");
}

void Printer::TrackWriteFailed(int track) {
  con_.WriteLine("Fehler beim Schreiben von track " + std::to_string(track));
}

void Printer::EarlierImage(std::string_view path) {
  con_.WritePathNote("Diskfile ", path, " stammt nicht aus diesem Lauf !");
}

}  // namespace kestro

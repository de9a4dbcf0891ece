// Changes that no file holds yet, and the question at exit.

#include "shell/unsaved.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "files/file_kinds.h"
#include "files/sav/sav.h"
#include "files/sen/sen_file.h"
#include "platform/rt/rt.h"
#include "platform/rt/safe_file.h"
#include "platform/ui/ui.h"
#include "services/dispatch/case_files.h"
#include "services/script_text.h"
#include "shell/commands.h"

namespace kelvora {

namespace {

struct KindName {
  const char* kind;
  const char* what;
  const char* proposal;  // the Save File dialog's name when no file of the kind was read or saved
};

constexpr KindName kKinds[] = {
    {"PFD", "network data", "*.ntw"},      {"CTG", "contingencies", "*.ctg"},
    {"SEN", "sensitivity data", "*.sen"},  {"CPF", "continuation data", "*.cpf"},
    {"EVT", "events", "*.evt"},            {"DEF", "groups and user-defined tables", "*.def"},
    {"DYN", "dynamic data", "*.dyn"},      {"DRW", "the one-line diagram", "*.drw"},
    {"SPT", "the script text", "*.spt"},
};

bool edited(const KindName& k) {
  if (std::string_view(k.kind) == "SPT") return SCRIPT_TEXT_CHANGED_SINCE_FILE();
  return FILE_KIND_EDITED(k.kind);
}

std::string proposal_of(const UnsavedChange& c) {
  const std::string name = FILE_KIND_NAME(c.kind).trimmed();
  if (!name.empty()) return name;
  for (const KindName& k : kKinds)
    if (c.kind == k.kind) return k.proposal;
  return {};
}

// The bytes a writer puts on a unit, through a file of this process's own
// in the temporary folder: a new name made there exclusively, never one
// another user could guess and plant a link under.
std::string unit_image(void (*writer)(int unit)) {
  std::error_code ec;
  std::filesystem::path file;
  std::string why;
  const int fd = rt::SAFE_TEMP_FILE(rt::SAFE_TEMP_FOLDER(), "kelvora-stamp-", ".tmp", file, why);
  if (fd < 0) return {};
  rt::SIGNAL_CLEANUP_ADD(file);
  ::close(fd);
  const int unit = rt::UNIT_FREE();
  std::string bytes;
  if (rt::UNIT_OPEN(unit, file, rt::OpenMode::WRITE) == rt::IOSTAT_OK) {
    writer(unit);
    rt::UNIT_CLOSE(unit);
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(file, ec);
  rt::SIGNAL_CLEANUP_REMOVE(file);
  return bytes;
}

}  // namespace

std::vector<UnsavedChange> UNSAVED_CHANGES() {
  std::vector<UnsavedChange> out;
  for (const KindName& k : kKinds)
    if (edited(k)) out.push_back({k.kind, k.what});
  return out;
}

std::string UNSAVED_QUESTION(const std::vector<UnsavedChange>& changes) {
  std::string list;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) list += i + 1 == changes.size() ? " and " : ", ";
    list += changes[i].what;
  }
  return "Changes to " + list + " have not been saved. Save them before exiting?";
}

bool EXIT_CONFIRM() {
  const std::vector<UnsavedChange> changes = UNSAVED_CHANGES();
  if (changes.empty()) return true;
  const ui::BoxAnswer answer =
      ui::MESSAGE_BOX(ui::BoxKind::QUESTION_YESNOCANCEL, UNSAVED_CAPTION, UNSAVED_QUESTION(changes));
  if (answer == ui::BoxAnswer::NO) return true;
  if (answer != ui::BoxAnswer::YES) return false;
  const auto& ask = FRAME_HOOKS().file_save_dialog;
  for (const UnsavedChange& c : changes) {
    std::string chosen;
    if (!ask || !ask(proposal_of(c), chosen)) return false;
    int status = 0;
    CASE_FILE_SAVE(status, chosen);
    if (status != 0) return false;
  }
  // A name of another kind chosen in a dialog leaves that change unsaved:
  // the question comes again with what is left.
  return EXIT_CONFIRM();
}

std::uint64_t EDIT_DATA_STAMP(std::string_view kind) {
  if (kind == "SEN") {
    const std::string bytes = unit_image(SENS_DATA_WRITE);
    return SAV_IMAGE_STAMP(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }
  // The binary case image holds the network and the study set-up: the
  // contingencies, events, load growth, groups and user tables.
  const std::vector<unsigned char> bytes = SAV_WRITE_BYTES();
  return SAV_IMAGE_STAMP(bytes.data(), bytes.size());
}

void EDIT_WATCH(std::string_view kind, const std::function<void()>& dialog) {
  const std::uint64_t before = EDIT_DATA_STAMP(kind);
  const bool was = FILE_KIND_EDITED(kind);
  // Marked while the dialog is open: a save or read from inside it clears
  // the mark, and then the file holds what the dialog did.
  FILE_KIND_MARK_EDITED(kind);
  dialog();
  if (!FILE_KIND_EDITED(kind)) return;
  if (!was && EDIT_DATA_STAMP(kind) == before) FILE_KIND_CLEAR_EDITED(kind);
}

}  // namespace kelvora

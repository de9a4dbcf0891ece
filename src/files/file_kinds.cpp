#include "files/file_kinds.h"
#include "core/paths.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace kelvora {

FText<256> INPUT_FILE_NAME;

namespace {

// What each record answers to. A code that reaches a record for one
// operation may reach none for another (FILE_KIND_LOADED asks the network
// record only by "PFD"; the password file has no name to give).
struct KindRecord {
  const char* code;       // the record's own code
  bool remember;          // FILE_KIND_REMEMBER stores into it
  bool name;              // FILE_KIND_NAME gives its name
  bool loaded;            // FILE_KIND_LOADED reads its flag
  bool cleared;           // FILE_KINDS_CLEAR blanks it
};

constexpr std::array<KindRecord, 17> kRecords{{
    {"PFD", true, true, true, true},  {"CTG", true, true, true, true},  {"SEN", true, true, true, true},
    {"CPF", true, true, true, true},  {"OPF", true, true, true, true},  {"DRW", true, true, true, true},
    {"DYN", true, true, true, true},  {"EVT", true, true, true, true},  {"PLV", true, true, true, true},
    {"SPS", true, true, true, true},  {"DEF", true, true, true, true},  {"DSA", true, true, true, true},
    {"SPT", true, true, true, false}, {"SAV", true, true, false, false}, {"LOG", false, false, false, false},
    {"   ", false, false, false, false}, {"PSW", true, false, false, true},
}};

struct KindState {
  bool loaded = false;
  bool edited = false;
  FText<256> name;
  // Data that name the network's elements (models, events): the network
  // files of the case they were read for, the file loaded then and the
  // names that case was saved under since, and the network read they were
  // read after.
  std::vector<std::string> networks;
  long network_read = 0;
};
long g_network_reads = 0;
std::array<KindState, kRecords.size()> g_state;

constexpr std::array<const char*, 10> kNetworkCodes{"PFD", "SGE", "PWF", "RAW", "R28",
                                                    "R29", "R30", "STM", "NTW", "IEE"};

std::string upper3(std::string_view code) {
  std::string c(code.substr(0, std::min<std::size_t>(code.size(), 3)));
  c.resize(3, ' ');
  for (char& ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return c;
}

bool is_network_code(const std::string& c) {
  return std::find_if(kNetworkCodes.begin(), kNetworkCodes.end(), [&](const char* n) { return c == n; }) !=
         kNetworkCodes.end();
}

// Index of the record a code reaches by the record's own code or, for the
// network record, by any network format's code; -1 for none.
int record_of(std::string_view code, bool network_codes) {
  const std::string c = upper3(code);
  if (network_codes && is_network_code(c)) return 0;
  for (std::size_t k = 0; k < kRecords.size(); ++k) {
    if (c == kRecords[k].code && c != "   ") return static_cast<int>(k);
  }
  return -1;
}

std::string trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\0')) ++b;
  std::size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

void INPUT_FILE_SET(std::string_view name) { INPUT_FILE_NAME = name; }
FText<256> INPUT_FILE_GET() { return INPUT_FILE_NAME; }

void FILE_KIND_REMEMBER(std::string_view code, std::string_view name) {
  const int k = record_of(code, true);
  if (k < 0 || !kRecords[static_cast<std::size_t>(k)].remember) return;
  g_state[static_cast<std::size_t>(k)].name = trim(name);
}

FText<256> FILE_KIND_NAME(std::string_view code) {
  const std::string c = upper3(code);
  // The binary case file keeps its own record; the other network codes share "PFD".
  const int k = c == "SAV" ? record_of(c, false) : record_of(c, true);
  if (k < 0 || !kRecords[static_cast<std::size_t>(k)].name) return FText<256>();
  return g_state[static_cast<std::size_t>(k)].name;
}

bool FILE_KIND_LOADED(std::string_view code) {
  const int k = record_of(code, false);
  if (k < 0 || !kRecords[static_cast<std::size_t>(k)].loaded) return false;
  return g_state[static_cast<std::size_t>(k)].loaded;
}

void FILE_KIND_SET_LOADED(std::string_view code) {
  const std::string c = upper3(code);
  if (is_network_code(c) || c == "SAV") g_state[0].loaded = true;
}

void FILE_KIND_MARK_LOADED(std::string_view code) {
  const int k = record_of(code, true);
  if (k >= 0) g_state[static_cast<std::size_t>(k)].loaded = true;
}

void FILE_KIND_CLEAR_LOADED(std::string_view code) {
  const int k = record_of(code, true);
  if (k >= 0) g_state[static_cast<std::size_t>(k)].loaded = false;
}

namespace {
// The record whose edits a code names: the binary case file's data are the
// network's.
KindState* edited_record(std::string_view code) {
  const std::string c = upper3(code);
  const int k = c == "SAV" ? 0 : record_of(c, true);
  return k < 0 ? nullptr : &g_state[static_cast<std::size_t>(k)];
}
}  // namespace

void FILE_KIND_MARK_EDITED(std::string_view code) {
  if (KindState* s = edited_record(code)) s->edited = true;
}

void FILE_KIND_CLEAR_EDITED(std::string_view code) {
  if (KindState* s = edited_record(code)) s->edited = false;
}

bool FILE_KIND_EDITED(std::string_view code) {
  const KindState* s = edited_record(code);
  return s != nullptr && s->edited;
}

bool FILE_IS_PF_DATA(std::string_view name) {
  const std::string c = FILE_EXTENSION_CODE(name).str();
  return c != "PFD" && (is_network_code(c) || c == "SAV");
}

namespace {
// The name relative to folder as a whole path; the name itself when it is
// whole already or the path would not fit a name field.
std::string anchored(const std::filesystem::path& folder, const std::string& name) {
  if (name.empty() || std::filesystem::path(name).is_absolute()) return name;
  const std::string whole = (folder / name).lexically_normal().string();
  return whole.size() <= 256 ? whole : name;
}
}  // namespace

void FILE_KINDS_ANCHOR(const std::filesystem::path& folder) {
  for (KindState& state : g_state) {
    state.name = anchored(folder, state.name.trimmed());
    for (std::string& network : state.networks) network = anchored(folder, network);
  }
}

void FILE_KIND_BIND_TO_NETWORK(std::string_view code) {
  const int k = record_of(code, false);
  if (k <= 0) return;
  g_state[static_cast<std::size_t>(k)].networks = {g_state[0].name.trimmed()};
  g_state[static_cast<std::size_t>(k)].network_read = g_network_reads;
}

void FILE_KIND_NETWORK_REPLACED() { ++g_network_reads; }

bool FILE_KIND_NETWORK_READ_SINCE(std::string_view code) {
  const int k = record_of(code, false);
  return k > 0 && FILE_KIND_LOADED(code) && g_state[static_cast<std::size_t>(k)].network_read != g_network_reads;
}

void FILE_KIND_REMEMBER_NETWORK_SAVED(std::string_view name) {
  const std::string before = g_state[0].name.trimmed();
  const std::string saved = trim(name);
  for (KindState& state : g_state) {
    std::vector<std::string>& n = state.networks;
    if (std::find(n.begin(), n.end(), before) != n.end() && std::find(n.begin(), n.end(), saved) == n.end())
      n.push_back(saved);
  }
  FILE_KIND_REMEMBER("PFD", saved);
  FILE_KIND_MARK_LOADED("PFD");
}

bool FILE_KIND_READ_FOR_OTHER_NETWORK(std::string_view code) {
  const int k = record_of(code, false);
  if (k <= 0 || !FILE_KIND_LOADED(code)) return false;
  const std::vector<std::string>& n = g_state[static_cast<std::size_t>(k)].networks;
  return !n.empty() && std::find(n.begin(), n.end(), g_state[0].name.trimmed()) == n.end();
}

std::string FILE_KIND_NETWORK_READ_FOR(std::string_view code) {
  const int k = record_of(code, false);
  if (k <= 0 || g_state[static_cast<std::size_t>(k)].networks.empty()) return {};
  return g_state[static_cast<std::size_t>(k)].networks.front();
}

void FILE_KINDS_CLEAR() {
  for (std::size_t k = 0; k < kRecords.size(); ++k) {
    if (!kRecords[k].cleared) continue;
    g_state[k].loaded = false;
    g_state[k].edited = false;
    g_state[k].name = FText<256>();
    g_state[k].networks.clear();
  }
}

void FILE_KIND_PATH_AND_NAME(std::string_view code, std::string& full_name, std::string& second_name) {
  const std::string c = upper3(code);
  full_name.clear();
  second_name.clear();
  if (c != "DSA" && c != "DYN" && c != "EVT" && c != "PLV" && c != "SPS" && c != "SAV") return;
  const int k = record_of(c, false);
  full_name = g_state[static_cast<std::size_t>(k)].name.trimmed();
  std::string drive, dir, name, ext;
  PATH_SPLIT(full_name, drive, dir, name, ext);
  second_name = trim(dir) + trim(name) + trim(ext);
}

std::string NETWORK_FILE_BASENAME() {
  std::string drive, dir, name, ext;
  PATH_SPLIT(g_state[0].name.view(), drive, dir, name, ext);
  return name;
}

}  // namespace kelvora

// Fuzz target: the settings file. Any file reads; a value written back reads
// back unchanged, and the recent-file list keeps at most four names.
#include "fuzz_case.h"
#include "platform/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace st = kelvora::settings;
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "ini");
  st::SET_SETTINGS_FILE(file);
  if (st::RECENT_FILES().size() > 4) kelvora::fuzz::violated("more than four recent files");
  (void)st::APP_DIRECTORY();
  bool found = false;
  (void)st::SETTING_VALUE("Options", "Last", found);
  const std::string value = "a=b\\c\nd\re";
  st::SET_SETTING_VALUE("Fuzz", "Key", value);
  if (st::SETTING_VALUE("Fuzz", "Key", found) != value || !found)
    kelvora::fuzz::violated("a written value does not read back");
  st::RECENT_FILE_ADD("/data/case.sav");
  const std::vector<std::string> recent = st::RECENT_FILES();
  if (recent.empty() || recent.front() != "/data/case.sav" || recent.size() > 4)
    kelvora::fuzz::violated("the newest recent file is not first");
  return 0;
}

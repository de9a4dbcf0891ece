// Fuzz target: the settings file. Any file reads; a value written back reads
// back unchanged, the recent-file list keeps at most four names, and a number
// read from any text is within its range or refused with a message.
#include "fuzz_case.h"
#include "platform/settings/number_value.h"
#include "platform/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace st = kelvora::settings;
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "ini");
  st::SET_SETTINGS_FILE(file);
  if (st::RECENT_FILES().size() > 4) kelvora::fuzz::violated("more than four recent files");
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const st::NumberRule& rule : {st::NumberRule{1, 86400, true, "seconds"}, st::NumberRule{0, 10, false, ""}}) {
    std::string refusal;
    const double v = st::NUMBER_SETTING("N", text.c_str(), rule, -1, refusal);
    if (v != -1 && !(v >= rule.low && v <= rule.high)) kelvora::fuzz::violated("a number outside its range taken");
    if (v == -1 && refusal.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos &&
        text.find('\0') == std::string::npos)
      kelvora::fuzz::violated("a value refused without a message");
  }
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

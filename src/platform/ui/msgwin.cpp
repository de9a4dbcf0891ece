// The message-window ring: the newest MSGWIN_LINES lines, shared by every
// thread that writes a message line.

#include <array>
#include <mutex>

#include "platform/ui/ui.h"
#include "platform/ui/window_services.h"

namespace kelvora::ui {
namespace {

// The held lines are the count slots from first on, wrapping at the end of the array.
struct Ring {
  std::array<std::string, MSGWIN_LINES> slots;
  int first = 0;      // slot of the oldest line
  int count = 0;
  // Not reset by MSGWIN_CLEAR, so it keeps counting lines that have left the ring.
  std::uint64_t appended = 0;
};

// Guards the ring only. Where both locks are needed, observer_mutex is taken first; the reverse
// order could deadlock.
std::mutex ring_mutex;
Ring& ring() {
  static Ring r;
  return r;
}

// Observers run in ring order; an observer may append a line itself.
std::recursive_mutex observer_mutex;
std::vector<std::pair<int, MsgwinObserver>>& observers() {
  static std::vector<std::pair<int, MsgwinObserver>> o;
  return o;
}
int next_token = 1;

std::string held_form(std::string_view line) {
  // Cut before trimming, so blanks left at the cut go too.
  if (line.size() > static_cast<std::size_t>(MSGWIN_WIDTH)) line = line.substr(0, MSGWIN_WIDTH);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return std::string(line);
}

void notify(MsgwinEvent event, const std::string& line) {
  // Iterates over a copy because an observer may register or remove observers during the call. The
  // caller holds observer_mutex.
  const auto list = observers();
  for (const auto& [token, observer] : list) {
    if (observer) observer(event, line);
  }
}

}  // namespace

void MSGWIN_APPEND(std::string_view text) {
  std::string line = held_form(text);
  std::lock_guard<std::recursive_mutex> order(observer_mutex);
  {
    std::lock_guard<std::mutex> lock(ring_mutex);
    Ring& r = ring();
    if (r.count < MSGWIN_LINES) {
      r.slots[static_cast<std::size_t>((r.first + r.count) % MSGWIN_LINES)] = line;
      ++r.count;
    } else {
      // Full: the oldest line gives its slot to the newest.
      r.slots[static_cast<std::size_t>(r.first)] = line;
      r.first = (r.first + 1) % MSGWIN_LINES;
    }
    ++r.appended;
  }
  // Called with the ring lock released, so observers can read the ring; observer_mutex, still
  // held, keeps other threads' lines from overtaking this one.
  notify(MsgwinEvent::APPENDED, line);
}

std::vector<std::string> MSGWIN_LINES_SNAPSHOT() { return MSGWIN_VIEW().lines; }

// Lines and the appended count are taken under one lock, so they belong together.
MsgwinView MSGWIN_VIEW() {
  std::lock_guard<std::mutex> lock(ring_mutex);
  const Ring& r = ring();
  MsgwinView v;
  v.appended = r.appended;
  v.lines.reserve(static_cast<std::size_t>(r.count));
  for (int i = 0; i < r.count; ++i) v.lines.push_back(r.slots[static_cast<std::size_t>((r.first + i) % MSGWIN_LINES)]);
  return v;
}

int MSGWIN_LINE_COUNT() {
  std::lock_guard<std::mutex> lock(ring_mutex);
  return ring().count;
}

void MSGWIN_CLEAR() {
  std::lock_guard<std::recursive_mutex> order(observer_mutex);
  {
    std::lock_guard<std::mutex> lock(ring_mutex);
    Ring& r = ring();
    for (auto& s : r.slots) s.clear();
    r.first = 0;
    r.count = 0;
  }
  notify(MsgwinEvent::CLEARED, std::string());
}

int MSGWIN_OBSERVE(MsgwinObserver observer) {
  std::lock_guard<std::recursive_mutex> order(observer_mutex);
  const int token = next_token++;
  observers().emplace_back(token, std::move(observer));
  return token;
}

// An unknown token does nothing. An observer removed during a notification may still be called in
// that round, from the copied list.
void MSGWIN_UNOBSERVE(int token) {
  std::lock_guard<std::recursive_mutex> order(observer_mutex);
  auto& list = observers();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == token) {
      list.erase(it);
      return;
    }
  }
}

}  // namespace kelvora::ui

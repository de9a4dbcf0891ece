#pragma once
// The message window: an MDI child that shows the newest 1000 message lines
// in a fixed-pitch font, follows new lines, copies and prints whole selected
// lines and clears itself. The lines live in the engine's ring; the window
// only shows them, so a window created again shows what was already held.
// The user cannot close it.

#include <QPlainTextEdit>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QMdiArea;

namespace kelvora::gui {

class MessageWindow : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit MessageWindow(QWidget* parent = nullptr);
  ~MessageWindow() override;

  // The lines of the selection (whole lines), oldest first; empty when none.
  std::vector<std::string> selected_lines() const;
  // Copy: the selected lines, each followed by a carriage return; with no
  // selection the clipboard is emptied.
  void copy_lines();
  void print_lines();
  void clear_lines();
  // Handles the commands passed on by the frame; true when it was one of ours.
  bool command(int id);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void resync();
  std::uint64_t shown_ = 0;   // lines appended to the ring that the window has shown
  int token_ = 0;
  std::shared_ptr<std::atomic<bool>> pending_;
  std::shared_ptr<std::atomic<bool>> alive_;
};

// Creates the message window as an MDI child of class "MDITxt" titled
// "Message Window", maximised; returns its registry id.
int MSGWIN_CREATE(QMdiArea* area);

}  // namespace kelvora::gui

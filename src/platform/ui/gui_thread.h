#pragma once
// Calls from worker threads to the GUI thread. Worker threads never touch
// windows or dialogs: they queue a call (GUI_POST) or queue it and wait for it
// (GUI_CALL). The GUI thread runs queued calls whenever it handles events, and
// every wait of the GUI thread (GUI_WAIT_WHILE) keeps running them, so a worker
// waiting for the GUI while the GUI waits for the worker cannot deadlock.
//
// The Qt form makes the thread that installs it the GUI thread. With the
// headless form a thread becomes the GUI thread by GUI_THREAD_ATTACH; while no
// GUI thread is attached, queued calls run at once on the calling thread.

#include <functional>

namespace kelvora::ui {

void GUI_THREAD_ATTACH();   // the calling thread becomes the GUI thread
void GUI_THREAD_DETACH();   // runs what is still queued; calls run inline again
bool GUI_THREAD_ATTACHED();
bool ON_GUI_THREAD();       // true on the GUI thread, and on any thread while none is attached

// Queues fn for the GUI thread and returns at once.
void GUI_POST(std::function<void()> fn);
// Runs fn on the GUI thread and returns when it has run (at once on the GUI thread).
// An exception thrown by fn is thrown again here.
void GUI_CALL(const std::function<void()>& fn);
// GUI thread: runs the calls queued so far. Returns how many ran.
int GUI_PROCESS_EVENTS();
// Sleeps in slices of slice_ms while busy() is true. On the GUI thread the
// queued calls and the form's own events are handled meanwhile.
void GUI_WAIT_WHILE(const std::function<bool()>& busy, int slice_ms = 10);

}  // namespace kelvora::ui

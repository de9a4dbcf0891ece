/*
 * Keeps one atomic pointer to the form in use; null selects the headless form.
 */
#include <atomic>

#include "platform/ui/form.h"

namespace kelvora::ui {
namespace {
std::atomic<Form*> installed{nullptr};
}

Form& CURRENT_FORM() {
  Form* f = installed.load();
  return f != nullptr ? *f : HEADLESS_FORM();
}

void INSTALL_FORM(Form* form) { installed.store(form); }

}  // namespace kelvora::ui

// Fuzz target: a help page. Any bytes read as the contents page give a book
// whose pages stay inside its folder and have a title; the search and the
// index run on it.
#include "fuzz_case.h"
#include "platform/ui/help_book.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ui = kelvora::ui;
  const std::filesystem::path file = kelvora::fuzz::write_input(data, size, "html");
  ui::HelpBook book;
  if (!ui::HELP_BOOK_LOAD(file, book)) kelvora::fuzz::violated("a readable page gives no book");
  if (book.pages.empty() || book.pages.front().file != book.contents)
    kelvora::fuzz::violated("the contents page is not the book's first");
  const std::filesystem::path folder = book.contents.parent_path();
  for (const ui::HelpPage& p : book.pages) {
    const std::filesystem::path rel = p.file.lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") kelvora::fuzz::violated("a page outside the book's folder");
    if (p.title.empty()) kelvora::fuzz::violated("a page without a title");
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const ui::HelpHit& h : ui::HELP_SEARCH(book, text.substr(0, 64)))
    if (h.page >= book.pages.size()) kelvora::fuzz::violated("a hit beyond the pages");
  (void)ui::HELP_INDEX(book);
  (void)ui::HELP_PLAIN_TEXT(text);
  return 0;
}

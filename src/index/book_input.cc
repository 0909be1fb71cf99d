// The kinds of input and the way each is read.
#include "index/book_input.h"

#include "index/encoding.h"

namespace book {

InputKind KindOf(std::string_view /*bytes*/) {
  return InputKind::kText;
}

MadeBook MakeBookFromInput(std::string_view bytes, const std::string& input_name,
                           const MakeOptions& options) {
  MadeBook made;
  std::optional<Diagnostic> error;
  DecodedText decoded = DecodeText(bytes, input_name, options.from, error);
  if (error) {
    made.error = std::move(error);
    return made;
  }
  made = MakeBook(decoded.text, input_name, decoded.form,
                  options.heading ? &*options.heading : nullptr);
  if (!decoded.read_as.empty() && !made.error) {
    made.notes.insert(made.notes.begin(), {input_name, 0, "read as " + decoded.read_as});
  }
  return made;
}

}  // namespace book

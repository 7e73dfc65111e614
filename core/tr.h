#pragma once
// The program's messages in the user's language. The texts in the
// *_messages.h tables are the message ids (English); a GNU gettext catalogue
// of the domain "kestrane" gives each its text in the language asked for
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG: po/el.po holds the Greek one). A
// message no catalogue holds, or a missing catalogue, stays English.
#include <string>

namespace kestrane {

// The text for msgid in the user's language (msgid itself when there is none).
// Formats are translated before they are filled: Format(Tr(msg::kFmt), ...).
const char* Tr(const char* msgid);
std::string Tr(const std::string& msgid);

// Where the catalogues were looked for: $KESTRANE_LOCALEDIR, the build tree's
// when the program runs from it, else share/locale beside the installed program.
std::string MessageCatalogueFolder();

}  // namespace kestrane

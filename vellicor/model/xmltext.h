#pragma once

#include <QStringView>

// Whether every character of text can stand in an XML 1.0 document: TAB, LF, CR,
// U+0020-U+D7FF, U+E000-U+FFFD and U+10000 and above (as a surrogate pair). Any
// other character (a control character such as ESC, a lone surrogate, U+FFFE,
// U+FFFF) makes a file that no XML parser reads back, so nothing that the
// configuration files store may hold one; not even as a character reference.
[[nodiscard]] bool isXmlText(QStringView text);

/*
 * Finds the first character the box's code page cannot hold and names it for messages, and fills a
 * language text's placeholder with a name.
 */
#include "app/BoxText.h"

#include "app/Language.h"
#include "platform/win32/Text.h"

#include <cwchar>

std::wstring CharacterBoxLacks(const std::wstring& text) {
    const std::size_t at = platform::FindNotInLegacy(text);
    if (at == std::wstring::npos)
        return {};
    wchar_t code[16];
    std::swprintf(code, 16, L"U+%04X", static_cast<unsigned>(text[at]));
    return L"\"" + std::wstring(1, text[at]) + L"\" (" + code + L")";
}

std::wstring TextNaming(const std::wstring& key, const std::wstring& named) {
    std::wstring text = LoadLanguageString(key);
    // Only the first "%s" is replaced; a text without one comes back unchanged.
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos)
        text.replace(at, 2, named);
    return text;
}

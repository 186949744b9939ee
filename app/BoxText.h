// What the box takes of a user's text in its byte fields: the characters of its code page (the one legacy
// code page of the process). Any other would reach the box as '?', a text other than the user's, so the
// windows refuse it before anything is sent, and name it.
#pragma once

#include <string>

// The first character of text that the box cannot take, named as the messages show it: in quotes, with its
// code point ("Ω" (U+03A9)), so that also a character that shows as nothing is found. Empty when the box
// takes every character.
std::wstring CharacterBoxLacks(const std::wstring& text);

// The language text of key with its "%s" replaced by named.
std::wstring TextNaming(const std::wstring& key, const std::wstring& named);

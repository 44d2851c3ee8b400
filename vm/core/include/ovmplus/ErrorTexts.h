// The VM's numbered error texts (ids 1000 to 1510) in the nine languages of
// the error messages.
#pragma once

namespace ovmplus {

namespace ErrorTexts {

// Language indexes 0..8: "en", "de", "es", "fr", "it", "ja", "ko", "zh-CN", "zh-TW".
constexpr int kLanguageCount = 9;
extern const char* const kLanguageCodes[kLanguageCount];

// Number of ids in the table.
constexpr int kTextCount = 129;

// Position of an id in the sorted id table (binary search), or -1.
int indexOf(int id);

// The id at a table position.
int idAt(int index);

// UTF-8 text of an id in a language, null for an id not in the table. A
// language without a text of its own gives the English one.
const char* text(int id, int language);

} // namespace ErrorTexts

} // namespace ovmplus

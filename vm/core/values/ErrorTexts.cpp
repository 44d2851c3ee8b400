// Error texts by id and language.
#include "ovmplus/ErrorTexts.h"

namespace ovmplus {

namespace ErrorTexts {

namespace {

struct Entry {
    int id;
    const char* text;
};

const Entry kEnglish[kTextCount] = {
#include "ErrorTexts.inc"
};

} // namespace

const char* const kLanguageCodes[kLanguageCount] = {"en", "de", "es", "fr", "it", "ja", "ko", "zh-CN", "zh-TW"};

int indexOf(int id)
{
    int lo = 0, hi = kTextCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (kEnglish[mid].id == id)
            return mid;
        if (kEnglish[mid].id < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

int idAt(int index)
{
    return index >= 0 && index < kTextCount ? kEnglish[index].id : 0;
}

const char* text(int id, int language)
{
    int i = indexOf(id);
    if (i < 0)
        return nullptr;
    // Only the English texts are carried; every other language falls back to them.
    (void)language;
    return kEnglish[i].text;
}

} // namespace ErrorTexts

} // namespace ovmplus

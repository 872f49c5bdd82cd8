/*
 * Fills a fixed table from a "|" file: each line is split, checked for length and copied into the
 * slot at m_count, which advances only for a line that is kept.
 */
#include "agent/config/SInstallList.h"

#include <string_view>

#include "agent/config/ConfigText.h"

namespace zqm {

SInstallList::SInstallList() : m_entries(new SInstallInfo[kCapacity]) {}
SInstallList::~SInstallList() = default;

bool SInstallList::LoadInstallList(const char* path) {
    ConfigLineReader reader;
    if (!reader.Open(path)) return false;
    m_count = 0;
    const char* line = nullptr;
    while (m_count < kCapacity && reader.Next(&line)) {
        std::string_view fields[SInstallInfo::kFieldCount];
        const int found = SplitFields(line, fields, SInstallInfo::kFieldCount);
        // A line of 12 fields gives found 12 but stores nine, so the cap keeps the loops inside
        // the array.
        const int used = found < SInstallInfo::kFieldCount ? found : SInstallInfo::kFieldCount;
        if (!FieldsFit(fields, used, kTextFieldSize - 1)) continue;
        SInstallInfo& entry = m_entries[m_count];
        for (int i = 0; i < used; ++i) CopyTextField(entry.fields[i], fields[i]);
        ++m_count;
    }
    return true;
}

}  // namespace zqm

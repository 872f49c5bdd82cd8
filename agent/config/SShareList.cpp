/*
 * Loads the shares into a fixed table and looks them up by exact name. LoadShares uses FindShare
 * on the part already filled to drop repeated names, so m_count must always equal the number of
 * finished slots.
 */
#include "agent/config/SShareList.h"

#include <cstring>
#include <string>
#include <string_view>

#include "agent/config/ConfigText.h"

namespace zqm {

SShareList::SShareList() : m_shares(new SShareInfo[kCapacity]) {}
SShareList::~SShareList() = default;

bool SShareList::LoadShares(const char* path) {
    ConfigLineReader reader;
    if (!reader.Open(path)) return false;
    m_count = 0;
    const char* line = nullptr;
    while (m_count < kCapacity && reader.Next(&line)) {
        std::string_view fields[6];
        const int found = SplitFields(line, fields, 6);
        // Name and folder must fit their buffers; the options are numbers.
        if (!FieldsFit(fields, found < 2 ? found : 2, kTextFieldSize - 1)) continue;
        SShareInfo& share = m_shares[m_count];
        if (found > 0) {
            // A field is a view without a NUL of its own, and strcmp in FindShare needs one. The
            // slot is written only after this test.
            const std::string name(fields[0]);
            if (FindShare(name.c_str()) != nullptr) continue;  // the first line of a name wins
            CopyTextField(share.name, fields[0]);
            if (found > 1) CopyTextField(share.folder, fields[1]);
            // Fields 3 to 6 go to options 0 to 3; the second bound matters because found also
            // counts fields beyond the sixth.
            for (int i = 2; i < found && i < 6; ++i) share.options[i - 2] = DecimalValue(fields[i]);
        }
        ++m_count;
    }
    return true;
}

const SShareInfo* SShareList::FindShare(const char* name) const {
    if (name == nullptr) return nullptr;
    for (int i = 0; i < m_count; ++i) {
        if (std::strcmp(m_shares[i].name, name) == 0) return &m_shares[i];
    }
    return nullptr;
}

}  // namespace zqm

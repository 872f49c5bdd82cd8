// The item reader of the file step on real zip archives: items in index
// order with their content and their failures while the reader runs ahead,
// the bounds on what it holds, and a stop before the last item.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "patcher/run/SItemReader.h"
#include "tests/patcher/ZipFixture.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace {

using zqm::test::ReadFile;
using zqm::test::WriteFile;
using zqm::test::WriteZip;
using zqm::test::ZipEntry;

std::string Data(int i) {
    return "content of item " + std::to_string(i) + std::string(i * 37, 'x');
}

// Items "f<i>.dat" (stored when i is odd), a folder at index 5 and an
// unclaimed "note.txt" at index 7.
std::vector<ZipEntry> Entries(int count) {
    std::vector<ZipEntry> entries;
    for (int i = 0; i < count; ++i) {
        ZipEntry e;
        e.name = i == 5 ? "folder/" : i == 7 ? "note.txt" : "f" + std::to_string(i) + ".dat";
        e.data = i == 5 ? "" : Data(i);
        e.deflate = i % 2 == 0;
        if (i == 5) e.external = 0x10;
        entries.push_back(e);
    }
    return entries;
}

bool ClaimsDat(const zqm::PackageItem& item) {
    const std::string name = item.name;
    return !item.IsFolder() && name.size() > 4 && name.substr(name.size() - 4) == ".dat";
}

class ItemReaderTest : public ::testing::Test {
protected:
    zqm::PackageHandle Open(const std::string& bytes) {
        WriteFile(m_dir / "p.zip", bytes);
        zqm::PackageHandle package = zqm::OpenPackage((m_dir / "p.zip").string().c_str());
        EXPECT_NE(package, nullptr);
        zqm::PackageItem count;
        EXPECT_EQ(zqm::GetPackageItem(package, -1, &count), zqm::kPackageOk);
        return package;
    }
    std::string Written(int count) {
        EXPECT_TRUE(WriteZip(m_dir / "w.zip", Entries(count)));
        return ReadFile(m_dir / "w.zip");
    }
    zqm::test::ScratchFolder m_dir{"itemreader"};
};

TEST_F(ItemReaderTest, ItemsComeInOrderWithContentAndTheirOwnFailures) {
    constexpr int kCount = 120;
    std::string bytes = Written(kCount);
    // Item 11 (stored) fails its CRC; the items after it read on.
    const std::string damaged = Data(11);
    const std::size_t at = bytes.find(damaged);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] ^= 0x20;
    zqm::PackageHandle package = Open(bytes);

    // Small bounds, so that the reader waits for room again and again, and
    // items over 600 bytes are left to the step.
    const zqm::SItemReader::Limits limits{3, 1000, 600};
    {
        zqm::SItemReader reader(package, kCount, ClaimsDat, limits);
        for (int i = 0; i < kCount; ++i) {
            const std::unique_ptr<zqm::ReadItem> read = reader.Next();
            ASSERT_NE(read, nullptr) << i;
            ASSERT_EQ(read->index, i);
            ASSERT_EQ(read->itemResult, zqm::kPackageOk) << i;
            const bool claimed = i != 5 && i != 7;
            EXPECT_EQ(read->claimed, claimed) << i;
            const bool small = Data(i).size() <= limits.itemBytes;
            EXPECT_EQ(read->buffered, claimed && small) << i;
            if (!read->buffered) {
                EXPECT_EQ(read->data, nullptr) << i;
                continue;
            }
            if (i == 11) {
                EXPECT_EQ(read->dataResult, zqm::kPackageCrcFailed);
                EXPECT_EQ(read->data, nullptr);
                continue;
            }
            ASSERT_EQ(read->dataResult, zqm::kPackageOk) << i;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(read->data.get()), read->size),
                      Data(i));
        }
        EXPECT_EQ(reader.Next(), nullptr);
        EXPECT_EQ(reader.Next(), nullptr);
    }
    zqm::ClosePackage(package);
}

TEST_F(ItemReaderTest, StoppingBeforeTheLastItemEndsTheReaderAndFreesThePackage) {
    constexpr int kCount = 300;
    zqm::PackageHandle package = Open(Written(kCount));
    for (int taken : {0, 1, 3}) {
        {
            zqm::SItemReader reader(package, kCount, ClaimsDat, {4, 1 << 20, 1 << 20});
            for (int i = 0; i < taken; ++i) ASSERT_EQ(reader.Next()->index, i);
        }  // the reader stops here while it waits for room
        // Its thread is gone: the handle is this thread's again.
        zqm::PackageItem item;
        ASSERT_EQ(zqm::GetPackageItem(package, 0, &item), zqm::kPackageOk);
        EXPECT_STREQ(item.name, "f0.dat");
    }
    zqm::ClosePackage(package);
}

}  // namespace

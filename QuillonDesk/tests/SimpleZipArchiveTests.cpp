/*
 * Checks the bytes SimpleZipArchive::archive writes for stored entries: a local header with name
 * and data for each entry, then a central directory, then the end record. Two little-endian
 * helpers read the fields back. It also pins crc32, equal output for equal input, UTF-8 names, the
 * 16-bit limits on name length and entry count, and, where the unzip tool exists, that unzip
 * tests, lists and extracts the result.
 */
#include "QuillonDesk/Model/SimpleZipArchive.h"

#include "testing/MediaTools.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

using namespace quillon;
using testsupport::MediaTools;

namespace {

// Reads four little-endian bytes starting at at. The loop starts from the highest byte and shifts
// each lower one in, so the bytes 50 4B 03 04 give 0x04034B50. The caller keeps at + 3 inside
// bytes.
std::uint32_t u32At(const QByteArray &bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Two-byte little-endian read, the order every ZIP header field uses. Going through unsigned char
// keeps bytes above 0x7F from sign-extending.
std::uint16_t u16At(const QByteArray &bytes, qsizetype at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

} // namespace

// Standard CRC-32 values. The empty input gives 0, which the empty-entry checks below rely on.
TEST(SimpleZipArchive, Crc32) {
    EXPECT_EQ(SimpleZipArchive::crc32(""), 0u);
    EXPECT_EQ(SimpleZipArchive::crc32("abc"), 0x352441C2u);
    EXPECT_EQ(SimpleZipArchive::crc32("123456789"), 0xCBF43926u);
}

TEST(SimpleZipArchive, LayoutOfOneEntry) {
    const QByteArray zip = SimpleZipArchive::archive({{"a", "abc"}});
    // One entry takes a 30-byte local header, the name "a", 3 data bytes, a 46-byte central
    // header, the name again and the 22-byte end record: 103 bytes.
    ASSERT_EQ(zip.size(), 30 + 1 + 3 + 46 + 1 + 22);
    EXPECT_EQ(u32At(zip, 0), 0x04034B50u);
    EXPECT_EQ(u16At(zip, 4), 20);
    // Flag 0x0800 marks the name as UTF-8. Method 0 means the data is stored, so both sizes equal
    // the 3 content bytes.
    EXPECT_EQ(u16At(zip, 6), 0x0800);
    EXPECT_EQ(u16At(zip, 8), 0);
    EXPECT_EQ(u32At(zip, 10), 0u) << "time and date";
    EXPECT_EQ(u32At(zip, 14), 0x352441C2u);
    EXPECT_EQ(u32At(zip, 18), 3u);
    EXPECT_EQ(u32At(zip, 22), 3u);
    EXPECT_EQ(u16At(zip, 26), 1);
    // Name and data follow the local header with no extra field between them: "a", then "abc".
    EXPECT_EQ(zip.mid(30, 4), "aabc");
    // The central header starts at 34 = 30 + 1 + 3, and its local-header offset field at +42
    // points back to 0.
    EXPECT_EQ(u32At(zip, 34), 0x02014B50u);
    EXPECT_EQ(u16At(zip, 34 + 8), 0x0800);
    EXPECT_EQ(u32At(zip, 34 + 20), 3u);
    EXPECT_EQ(u32At(zip, 34 + 24), 3u);
    EXPECT_EQ(u32At(zip, 34 + 42), 0u);
    // The central header is 46 bytes plus a 1-byte name, so the end record starts at 81. It
    // records one entry, a 47-byte directory and that directory's start at 34.
    const qsizetype end = 34 + 47;
    EXPECT_EQ(u32At(zip, end), 0x06054B50u);
    EXPECT_EQ(u16At(zip, end + 8), 1);
    EXPECT_EQ(u16At(zip, end + 10), 1);
    EXPECT_EQ(u32At(zip, end + 12), 47u);
    EXPECT_EQ(u32At(zip, end + 16), 34u);
}

TEST(SimpleZipArchive, EmptyArchiveIsTheEndRecordAlone) {
    const QByteArray zip = SimpleZipArchive::archive({});
    // With no entries only the end record remains, and every field after its signature is zero.
    ASSERT_EQ(zip.size(), 22);
    EXPECT_EQ(u32At(zip, 0), 0x06054B50u);
    EXPECT_EQ(zip.mid(4), QByteArray(18, '\0'));
}

TEST(SimpleZipArchive, SameInputSameBytesAndUtf8Names) {
    const std::vector<std::pair<QString, QByteArray>> files{{"dir/Ärende.txt", "x"}, {"empty", ""}};
    const QByteArray zip = SimpleZipArchive::archive(files);
    EXPECT_EQ(zip, SimpleZipArchive::archive(files));
    // The name length counts UTF-8 bytes: "Ä" takes two, so the field reads 15 for 14 characters.
    EXPECT_EQ(u16At(zip, 26), QString("dir/Ärende.txt").toUtf8().size());
    // The second local header starts at 46 (30 + 15-byte name + 1 byte "x"). Its CRC and size
    // fields are both 0 for empty content.
    const qsizetype second = 30 + QString("dir/Ärende.txt").toUtf8().size() + 1;
    EXPECT_EQ(u32At(zip, second + 14), 0u) << "CRC of empty content";
    EXPECT_EQ(u32At(zip, second + 18), 0u);
}

TEST(SimpleZipArchive, BeyondTheClassicLimitsIsRefused) {
    // Both limits sit at the 16-bit field edge. A 65535-byte name fits and 65536 ASCII characters
    // throw LimitError. Likewise 65535 entries pass and 65536 throw.
    EXPECT_THROW(SimpleZipArchive::archive({{QString(65536, 'n'), "x"}}), SimpleZipArchive::LimitError);
    EXPECT_NO_THROW(SimpleZipArchive::archive({{QString(65535, 'n'), "x"}}));
    std::vector<std::pair<QString, QByteArray>> many(65536, {QString("e"), QByteArray()});
    EXPECT_THROW(SimpleZipArchive::archive(many), SimpleZipArchive::LimitError);
    many.pop_back();
    EXPECT_NO_THROW(SimpleZipArchive::archive(many));
}

TEST(SimpleZipArchive, UnzipTestsAndListsTheArchiveInOrder) {
    // Skipped when unzip is missing. -t checks every entry, -Z1 prints names one per line in
    // archive order, and -p writes one entry's data to stdout.
    QUILLON_REQUIRE_TOOL("unzip");
    testsupport::TemporaryDirectory folder;
    const QByteArray zip = SimpleZipArchive::archive(
        {{"[Content_Types].xml", "<a/>"}, {"word/document.xml", QByteArray(5000, 'w')}, {"Ärende.txt", "hej"},
         {"empty", ""}});
    const auto file = folder.write("test.zip", zip.toStdString());
    const std::string tested = MediaTools::run("unzip", {"-t", file.string()});
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    const std::string listing = MediaTools::run("unzip", {"-Z1", file.string()});
    // unzip prints the UTF-8 name in the console's own encoding, so only its ASCII tail is compared.
    EXPECT_TRUE(listing.starts_with("[Content_Types].xml\nword/document.xml\n")) << listing;
    EXPECT_TRUE(listing.ends_with("rende.txt\nempty\n")) << listing;
    EXPECT_EQ(MediaTools::run("unzip", {"-p", file.string(), "word/document.xml"}), std::string(5000, 'w'));
}

/*
 * Checks the flattened form of messages from both sides: the exact bytes written, round trips that
 * must give the same bytes again, and refusal of cut, malformed, random and altered input. Valid
 * input comes from MixedMessage through Flat, while FlatBuilder and OneField assemble flattenings
 * byte by byte, including ones the Add methods would refuse to make. Most failing input is read
 * into a message already in use, so that ExpectCleanFailure can tell an emptied message from one
 * that was merely never filled.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/message.h"

namespace {

constexpr uint32 kRecord = FourCC('B', 'T', 'H', 'D');

// The buffer has exactly the size FlattenedSize promises, so Flatten has no slack to hide a wrong
// size in. EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::vector<char> Flat(const BMessage& message) {
    std::vector<char> bytes(size_t(message.FlattenedSize()));
    EXPECT_EQ(message.Flatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    return bytes;
}

// A message that holds every kind of value, several of them per field.
BMessage MixedMessage() {
    BMessage message(kRecord);
    message.AddInt32("xday", -3);
    message.AddInt32("xday", INT32_MIN);
    message.AddInt32("xjah", INT32_MAX);
    message.AddString("xnam", "Anna Müller");
    message.AddString("xnam", "");
    message.AddString("xema", "anna@example.org");
    message.AddBool("flag", true);
    message.AddBool("flag", false);
    return message;
}

// Builds flattenings by hand, so tests can state malformed ones.
struct FlatBuilder {
    std::vector<char> bytes;

    FlatBuilder& U32(uint32 value) {
        // The bytes come from shifts rather than PutUint32, so these flattenings do not depend on
        // the code under test.
        for (int i = 0; i < 4; i++) bytes.push_back(char(uint8(value >> (8 * i))));
        return *this;
    }
    FlatBuilder& Sized(const std::string& data) {
        U32(uint32(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    // The header of a flattening of `fields` fields, its size filled in by Done.
    FlatBuilder& Header(uint32 what, uint32 fields) {
        bytes = {'Q', 'M', 'S', 'G'};
        return U32(1).U32(0).U32(what).U32(fields);
    }
    // Must be called last, since the size covers everything appended so far; it goes to offset 8,
    // over the 0 that Header left there.
    std::vector<char> Done() {
        uint32 size = uint32(bytes.size());
        for (int i = 0; i < 4; i++) bytes[size_t(8 + i)] = char(uint8(size >> (8 * i)));
        return bytes;
    }
};

// `count` is written as given and need not match the number of `values`, which lets a test claim
// three values and supply two.
std::vector<char> OneField(type_code type, uint32 count, const std::string& name,
                           const std::vector<std::string>& values) {
    FlatBuilder flat;
    flat.Header(kRecord, 1).U32(type).U32(count).Sized(name);
    for (const std::string& value : values) flat.Sized(value);
    return flat.Done();
}

// Unflattens into a message that already holds something, so that a failure
// must actively leave it empty.
status_t UnflattenIntoUsed(BMessage* message, const std::vector<char>& bytes) {
    *message = BMessage(FourCC('U', 'S', 'E', 'D'));
    message->AddString("old", "value");
    return message->Unflatten(bytes.data(), ssize_t(bytes.size()));
}

void ExpectCleanFailure(status_t status, const BMessage& message) {
    // Both errors are allowed because an empty vector may hand Unflatten a null pointer, which
    // gives B_BAD_VALUE, while other bad bytes give B_BAD_DATA.
    EXPECT_TRUE(status == B_BAD_DATA || status == B_BAD_VALUE) << status;
    EXPECT_EQ(message.what, 0u);
    EXPECT_EQ(message.CountNames(), 0);
}

TEST(MessageFlattenTest, FlattenWritesTheDocumentedLayout) {
    // The size adds up as 20 bytes of header, 12 + 1 + 4 + 4 = 21 for "x" and 12 + 1 + 4 + 3 = 20
    // for "s", 61 in all, or 0x3d. Codes appear reversed, 'BTHD' as "DHTB", because the least
    // significant byte comes first.
    BMessage message(kRecord);
    message.AddInt32("x", -2);
    message.AddString("s", "ab");
    // clang-format off
    const char expected[] =
        "QMSG" "\x01\0\0\0" "\x3d\0\0\0" "DHTB" "\x02\0\0\0"
        "GNOL" "\x01\0\0\0" "\x01\0\0\0" "x" "\x04\0\0\0" "\xfe\xff\xff\xff"
        "RTSC" "\x01\0\0\0" "\x01\0\0\0" "s" "\x03\0\0\0" "ab\0";
    // clang-format on
    std::vector<char> bytes = Flat(message);
    // The literal's own closing NUL is not part of the flattening, hence the - 1. A wrong size
    // must stop the test here, or memcmp could read past the shorter side.
    ASSERT_EQ(bytes.size(), sizeof expected - 1);
    EXPECT_EQ(memcmp(bytes.data(), expected, bytes.size()), 0);
}

TEST(MessageFlattenTest, FlattenRefusesABufferTooSmall) {
    BMessage message = MixedMessage();
    std::vector<char> bytes(size_t(message.FlattenedSize() - 1));
    EXPECT_EQ(message.Flatten(bytes.data(), ssize_t(bytes.size())), B_BAD_VALUE);
    EXPECT_EQ(message.Flatten(nullptr, 1000), B_BAD_VALUE);
}

TEST(MessageFlattenTest, UnflattenRestoresEveryValue) {
    BMessage copy;
    std::vector<char> bytes = Flat(MixedMessage());
    ASSERT_EQ(copy.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    EXPECT_EQ(copy.what, kRecord);
    // The results of the Find calls are not checked, so each output holds something other than the
    // expected value beforehand; a Find that fails leaves it so and the comparison catches it.
    int32 number = 0;
    copy.FindInt32("xday", 1, &number);
    EXPECT_EQ(number, INT32_MIN);
    copy.FindInt32("xjah", &number);
    EXPECT_EQ(number, INT32_MAX);
    const char* text = nullptr;
    copy.FindString("xnam", &text);
    EXPECT_STREQ(text, "Anna Müller");
    copy.FindString("xnam", 1, &text);
    EXPECT_STREQ(text, "");
    bool flag = true;
    copy.FindBool("flag", 1, &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(Flat(copy), bytes);
}

TEST(MessageFlattenTest, UnflattenRestoresEmptyAndLargeMessages) {
    BMessage large(FourCC('M', 'A', 'N', 'Y'));
    // Fields get one to four values of 0 to 299 characters, so that stored lengths pass 255 and
    // need their second byte.
    for (int i = 0; i < 300; i++) {
        std::string name = "field" + std::to_string(i);
        for (int j = 0; j <= i % 4; j++)
            large.AddString(name.c_str(), std::string(size_t(i), 'v').c_str());
    }
    for (const BMessage& original : {BMessage(), large}) {
        std::vector<char> bytes = Flat(original);
        BMessage copy;
        ASSERT_EQ(UnflattenIntoUsed(&copy, bytes), B_OK);
        EXPECT_EQ(copy.what, original.what);
        EXPECT_EQ(copy.CountNames(), original.CountNames());
        EXPECT_EQ(Flat(copy), bytes);
    }
}

TEST(MessageFlattenTest, UnflattenIgnoresBytesAfterTheFlattening) {
    std::vector<char> bytes = Flat(MixedMessage());
    size_t size = bytes.size();
    bytes.resize(size + 7, 'x');
    BMessage copy;
    ASSERT_EQ(copy.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    bytes.resize(size);
    EXPECT_EQ(Flat(copy), bytes);
}

TEST(MessageFlattenTest, UnflattenFailsCleanlyOnEveryTruncation) {
    std::vector<char> bytes = Flat(MixedMessage());
    // Cuts below 12 bytes end inside the magic, version or size; from 12 on, the size field is
    // readable but larger than the buffer. Each cut is copied to a vector of its own size, so a
    // read past it leaves the allocation's contents.
    for (size_t size = 0; size < bytes.size(); size++) {
        SCOPED_TRACE(size);
        std::vector<char> cut(bytes.begin(), bytes.begin() + ssize_t(size));
        BMessage message;
        ExpectCleanFailure(UnflattenIntoUsed(&message, cut), message);
    }
}

TEST(MessageFlattenTest, UnflattenRejectsMalformedFlattenings) {
    std::vector<char> badMagic = Flat(MixedMessage());
    badMagic[0] = 'X';
    std::vector<char> badVersion = Flat(MixedMessage());
    badVersion[4] = 2;
    std::vector<char> sizeBeyond = Flat(MixedMessage());
    sizeBeyond[8]++;
    std::vector<char> sizeShort = Flat(MixedMessage());
    // One byte less leaves the last bool's value outside the stated size, though it is still in
    // the buffer.
    sizeShort[8]--;
    // clang-format off
    std::vector<char> duplicate = FlatBuilder()
                                      .Header(kRecord, 2)
                                      .U32(B_INT32_TYPE).U32(1).Sized("a").Sized("1234")
                                      .U32(B_STRING_TYPE).U32(1).Sized("a").Sized(std::string("x\0", 2))
                                      .Done();
    // These four extra bytes come before Done and so count in the size, unlike bytes after the
    // flattening, which are ignored.
    std::vector<char> bytesLeftInside = FlatBuilder()
                                            .Header(kRecord, 1)
                                            .U32(B_INT32_TYPE).U32(1).Sized("a").Sized("1234")
                                            .U32(0)
                                            .Done();
    // clang-format on
    const std::string nul("\0", 1);
    // Each case breaks one rule and keeps the others, so that no other check can hide a missing
    // one. "1234" merely supplies the four bytes an int32 needs, and the duplicate names have
    // different types because the name alone decides.
    const struct {
        const char* what;
        std::vector<char> bytes;
    } cases[] = {
        {"wrong magic", badMagic},
        {"unknown version", badVersion},
        {"size beyond the buffer", sizeBeyond},
        {"size short of the fields", sizeShort},
        {"bytes left inside its size after the fields", bytesLeftInside},
        {"duplicate names", duplicate},
        {"field without values", OneField(B_INT32_TYPE, 0, "a", {})},
        {"empty name", OneField(B_INT32_TYPE, 1, "", {"1234"})},
        {"name of 256 bytes", OneField(B_INT32_TYPE, 1, std::string(256, 'n'), {"1234"})},
        {"name holding a NUL", OneField(B_INT32_TYPE, 1, "a" + nul + "b", {"1234"})},
        {"int32 of 3 bytes", OneField(B_INT32_TYPE, 1, "a", {"123"})},
        {"int32 of 5 bytes", OneField(B_INT32_TYPE, 1, "a", {"12345"})},
        {"bool of 2 bytes", OneField(B_BOOL_TYPE, 1, "a", {"11"})},
        {"string without NUL", OneField(B_STRING_TYPE, 1, "a", {"ab"})},
        {"empty string value", OneField(B_STRING_TYPE, 1, "a", {""})},
        {"more values than given", OneField(B_STRING_TYPE, 3, "a", {"x" + nul, "y" + nul})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BMessage message;
        ExpectCleanFailure(UnflattenIntoUsed(&message, c.bytes), message);
    }
    BMessage message;
    // A null buffer or negative size is refused before any byte is looked at, so even a wrong
    // magic gives B_BAD_VALUE here.
    EXPECT_EQ(message.Unflatten(nullptr, 10), B_BAD_VALUE);
    EXPECT_EQ(message.Unflatten(badMagic.data(), -1), B_BAD_VALUE);
}

TEST(MessageFlattenTest, UnflattenKeepsValuesOfOtherTypes) {
    std::vector<char> bytes = OneField(B_RECT_TYPE, 1, "frame", {std::string(16, '\0')});
    BMessage message;
    ASSERT_EQ(message.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    EXPECT_EQ(Flat(message), bytes);
}

// Whatever the bytes, Unflatten either accepts them whole or fails cleanly;
// the sanitizer build catches any read past the exactly sized buffers.
void ExpectWholeOrClean(const std::vector<char>& bytes) {
    BMessage message;
    status_t status = UnflattenIntoUsed(&message, bytes);
    // The accepted message may be smaller than the input, as bytes after the stated size are
    // dropped, but never larger.
    if (status == B_OK)
        EXPECT_LE(size_t(message.FlattenedSize()), bytes.size());
    else
        ExpectCleanFailure(status, message);
}

TEST(MessageFlattenTest, UnflattenSurvivesRandomBytes) {
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 random(20110130);
    std::vector<char> valid = Flat(MixedMessage());
    for (int i = 0; i < 3000; i++) {
        std::vector<char> bytes(random() % 200);
        for (char& byte : bytes) byte = char(random());
        // Half of them get a valid start, so the reading goes past the header.
        if (i % 2 == 1 && bytes.size() >= 12)
            std::copy(valid.begin(), valid.begin() + 12, bytes.begin());
        ExpectWholeOrClean(bytes);
    }
}

TEST(MessageFlattenTest, UnflattenSurvivesMutatedFlattenings) {
    std::mt19937 random(17);
    std::vector<char> valid = Flat(MixedMessage());
    // Each number is laid over every offset, aligned or not, and so lands on counts, lengths,
    // types and text alike. The valid size itself is a plausible length that still overruns inside
    // a field; at offset 8 it changes nothing and the bytes are accepted.
    for (uint32 huge : {0xffffffffu, 0x7fffffffu, 0x80000000u, uint32(valid.size())}) {
        for (size_t at = 0; at + 4 <= valid.size(); at++) {
            std::vector<char> bytes = valid;
            for (int i = 0; i < 4; i++) bytes[at + size_t(i)] = char(uint8(huge >> (8 * i)));
            ExpectWholeOrClean(bytes);
        }
    }
    for (int i = 0; i < 2000; i++) {
        std::vector<char> bytes = valid;
        // One to four bytes are overwritten; a draw may repeat a position or the old byte, so an
        // unchanged flattening is possible and may pass.
        for (int flips = 1 + int(random() % 4); flips > 0; flips--)
            bytes[random() % bytes.size()] = char(random());
        ExpectWholeOrClean(bytes);
    }
}

TEST(MessageFlattenTest, PrintToStreamShowsUnprintableCodesInHex) {
    std::vector<char> bytes = OneField(B_RECT_TYPE, 1, "frame", {std::string(16, '\0')});
    bytes[12] = 42;  // the what code, least significant byte first
    bytes[13] = bytes[14] = bytes[15] = 0;
    // Type 7 has no printable characters while this message's what code does, so the two messages
    // together show hex chosen separately for each code.
    std::vector<char> odd = OneField(7, 1, "odd", {"abc"});
    BMessage message;
    ASSERT_EQ(message.Unflatten(bytes.data(), ssize_t(bytes.size())), B_OK);
    BMessage oddType;
    ASSERT_EQ(oddType.Unflatten(odd.data(), ssize_t(odd.size())), B_OK);
    testing::internal::CaptureStdout();
    message.PrintToStream();
    oddType.PrintToStream();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BMessage(0x0000002a) {\n"
              "        frame = (type 'RECT', 16 bytes)\n"
              "}\n"
              "BMessage('BTHD') {\n"
              "        odd = (type 0x00000007, 3 bytes)\n"
              "}\n");
}

}  // namespace

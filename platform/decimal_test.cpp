/*
 * Checks ReadDecimal in two ways. A table of fixed cases covers both ends of the 32-bit range and
 * a null text, where atoi is no guide, and a seeded random run compares it with atoi itself on
 * short texts.
 */
#include "platform/decimal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

TEST(DecimalTest, ReadsAsAtoiDoesAndSaturates) {
    const struct {
        const char* text;
        int32 expected;
    } rows[] = {
        {"42", 42},
        {" \t\n\v\f\r7", 7},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"12ab", 12},
        {"1970.05.17", 1970},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"99999999999999999999999999999999", INT32_MAX},
        {"0000000000000000000000000000042", 42},
        {nullptr, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReadDecimal(row.text), row.expected) << (row.text ? row.text : "(null)");
}

// Short texts cannot overflow, so there atoi itself is the reference.
TEST(DecimalTest, AgreesWithAtoiWithinTheRange) {
    const char alphabet[] = " \t+-0123456789.a";
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; i++) {
        std::string text;
        // Lengths run from 0 to 9, and nine digits make at most 999999999, below INT32_MAX.
        for (size_t length = random() % 10; length > 0; length--)
            text += alphabet[random() % (sizeof alphabet - 1)];
        ASSERT_EQ(ReadDecimal(text.c_str()), atoi(text.c_str())) << '"' << text << '"';
    }
}

}  // namespace

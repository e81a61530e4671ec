/*
 * Checks that LoadStatus turns each LoadError into the exact text the status bar shows, each
 * beginning with "--> ".
 */
#include <gtest/gtest.h>

#include "viewer/load_status.h"

namespace vudu {
namespace {

// The status bar shows these exactly; the end-to-end test and users read them.
TEST(LoadStatus, WordsEachErrorAsTheStatusBarShowsIt) {
    // Each error needs its own case here to have its text checked.
    const struct {
        LoadError error;
        const char* text;
    } cases[] = {
        {LoadError::CannotOpen, "--> file can't be open"},
        {LoadError::OutOfMemory, "--> memory allocation error"},
        {LoadError::TooLarge, "--> file is too large to be loaded"},
        {LoadError::NotRegularFile, "--> not a regular file"},
        {LoadError::TooShort, "--> not a PE file: too short for a DOS header"},
        {LoadError::NoMzSignature, "--> not a PE file: no MZ signature"},
        {LoadError::NtHeadersOutside, "--> not a PE file: PE header lies outside the file"},
        {LoadError::NoPeSignature, "--> not a PE file: no PE signature"},
        {LoadError::OptionalHeaderOutside, "--> not a PE file: optional header lies outside the file"},
        {LoadError::UnknownMagic, "--> not a PE32 or PE32+ file: unknown optional header Magic"},
        {LoadError::SectionTableOutside, "--> not a PE file: section table lies outside the file"},
    };
    // The whole string is compared, so a changed character, space or punctuation mark fails the
    // case.
    for (const auto& c : cases) EXPECT_EQ(LoadStatus(c.error), c.text);
}

}  // namespace
}  // namespace vudu

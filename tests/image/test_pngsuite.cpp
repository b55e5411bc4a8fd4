// The PngSuite images from the shared test data: every valid file decodes with the size and channel count
// its name states, interlaced files decode to the same samples as their plain twins, every x* file is refused.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test skips when this folder is not a directory, so a machine without the data set reports
// a skip instead of a failure.
const fs::path kSuite = fs::path(EF_TESTDATA_DIR) / "png";

// Lists the .png names in the folder sorted, which the interlace test needs for its binary_search
// of each twin. The error_code overload makes an unreadable or missing folder give an empty list
// instead of throwing.
std::vector<std::string> suiteFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kSuite, ec))
        if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a PngSuite name says: "basn3p02" is colour type 3 (character 4), depth 02 (characters 6-7); s* files
// are square with the side in characters 1-2, the rest 32 x 32.
struct Expected {
    unsigned int side, channels, bitDepth;
};

// Reads the fixed eight-character PngSuite layout: "s05n3p02" gives side 5, colour type 3 so one
// channel, depth 2; "basn6a08" gives side 32, type 6 so four channels, depth 8. Any colour type
// other than 0, 2, 3 or 4 counts as four channels, and std::stoi throws when the digit positions
// hold no number.
Expected fromName(const std::string& name) {
    Expected e;
    e.side = name[0] == 's' ? unsigned(std::stoi(name.substr(1, 2))) : 32;
    const int colourType = name[4] - '0';
    e.channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    e.bitDepth = unsigned(std::stoi(name.substr(6, 2)));
    return e;
}

// Takes over the pointer loadPNG returns through unique_ptr<unsigned char[]>, so the pixels are
// released with delete[] when the Decoded goes out of scope.
struct Decoded {
    std::unique_ptr<unsigned char[]> pixels;
    unsigned short width = 0, height = 0;
    unsigned int channels = 0;
};

Decoded decode(const std::string& name) {
    Decoded d;
    // loadPNG reports width and height through pointers and the channel count by reference; a null
    // result means the file was refused.
    d.pixels.reset(Image::loadPNG((kSuite / name).string().c_str(), &d.width, &d.height, d.channels));
    return d;
}

}  // namespace

TEST(PngSuite, ValidFilesDecodeAsNamed) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "PngSuite not found at " << kSuite << "; skipping";
    int checked = 0;
    for (const std::string& name : suiteFiles()) {
        // x* files are left to CorruptFilesAreRefused.
        if (name[0] == 'x') continue;
        const Expected e = fromName(name);
        Decoded d = decode(name);
        // ASSERT ends the test at the first refused file, since the size checks after it would
        // compare fields that were never set.
        ASSERT_NE(d.pixels, nullptr) << name;
        EXPECT_EQ(d.width, e.side) << name;
        EXPECT_EQ(d.height, e.side) << name;
        EXPECT_EQ(d.channels, e.channels) << name;
        ++checked;
    }
    // Fails when no valid file was checked, so an empty folder cannot pass.
    EXPECT_GT(checked, 0) << "no PngSuite image in " << kSuite;
}

TEST(PngSuite, InterlacedFilesMatchTheirPlainTwins) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "PngSuite not found at " << kSuite << "; skipping";
    const std::vector<std::string> names = suiteFiles();
    int pairs = 0;
    for (const std::string& name : names) {
        // basi0g01 / basn0g01, s05i3p02 / s05n3p02
        const size_t i = name.rfind('i', 4);
        if (name.size() < 8 || i != 3) continue;
        std::string plain = name;
        plain[3] = 'n';
        // The twin must exist in the sorted list; interlaced files without a plain counterpart are
        // not counted.
        if (!std::binary_search(names.begin(), names.end(), plain)) continue;
        const Expected e = fromName(name);
        // Packed row size rounded up to whole bytes, times the rows: "basi0g01" gives (32*1*1+7)/8
        // = 4 bytes per row, 128 in all; "s05i3p02" gives (5*1*2+7)/8 = 2, so 10. Only this many
        // leading bytes of each buffer are compared.
        const size_t bytes = (size_t(e.side) * e.channels * e.bitDepth + 7) / 8 * e.side;
        Decoded a = decode(name), b = decode(plain);
        ASSERT_NE(a.pixels, nullptr) << name;
        ASSERT_NE(b.pixels, nullptr) << plain;
        EXPECT_TRUE(std::equal(a.pixels.get(), a.pixels.get() + bytes, b.pixels.get())) << name << " vs " << plain;
        ++pairs;
    }
    EXPECT_GT(pairs, 0);
}

TEST(PngSuite, CorruptFilesAreRefused) {
    if (!fs::is_directory(kSuite)) GTEST_SKIP() << "PngSuite not found at " << kSuite << "; skipping";
    int checked = 0;
    for (const std::string& name : suiteFiles()) {
        if (name[0] != 'x') continue;
        // Captures stderr around the load so the test can require that the refusal message names
        // the file; GetCapturedStderr ends the capture before the expectations run.
        testing::internal::CaptureStderr();
        Decoded d = decode(name);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(d.pixels, nullptr) << name;
        EXPECT_NE(err.find(name), std::string::npos) << name << ": " << err;
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no x* file in " << kSuite;
}

// The letter classes French hyphenation looks at: Latin consonants and vowels with their accented forms
// (y and Y count as vowels, c cedilla as a consonant).
#include "text/TextBuilder.h"

namespace {

// Linear scan of the table. Returns false when count is 0, and matches only by exact value, so
// each case and each accented form needs its own entry.
bool isIn(unsigned int c, const unsigned int* set, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (set[i] == c) return true;
  return false;
}

// Values above 127 are code points, matched the same way as the ASCII letters. A code point in no
// table is neither vowel nor consonant, so digits, punctuation and spaces fail every test.
const unsigned int lowercaseVowels[] = {'a', 'e', 'i', 'o', 'u', 'y', 224, 226, 230, 232, 233, 234,
                                        235, 238, 239, 244, 249, 251, 252, 255, 339};
const unsigned int uppercaseVowels[] = {'A', 'E', 'I', 'O', 'U', 'Y', 192, 194, 198, 200, 201, 202,
                                        203, 206, 207, 212, 217, 219, 220, 376, 338};
const unsigned int lowercaseConsonants[] = {'b', 'c', 'd', 'f', 'g', 'h', 'j', 'k', 'l', 'm', 'n',
                                            'p', 'q', 'r', 's', 't', 'v', 'w', 'x', 'z', 231};
const unsigned int uppercaseConsonants[] = {'B', 'C', 'D', 'F', 'G', 'H', 'J', 'K', 'L', 'M', 'N',
                                            'P', 'Q', 'R', 'S', 'T', 'V', 'W', 'X', 'Z', 199};

// Takes the array by reference so N is the table's own length, and adding an entry needs no count
// update.
template <unsigned N>
bool isIn(unsigned int c, const unsigned int (&set)[N]) {
  return isIn(c, set, N);
}

}  // namespace

bool TextBuilder_isLowercaseConsonant(unsigned int c) { return isIn(c, lowercaseConsonants); }
bool TextBuilder_isUppercaseConsonant(unsigned int c) { return isIn(c, uppercaseConsonants); }
// Either case counts here, though the hyphenation in justifyLineRuleLeftAlign asks only the
// lowercase tests.
bool TextBuilder_isConsonant(unsigned int c) {
  return TextBuilder_isLowercaseConsonant(c) || TextBuilder_isUppercaseConsonant(c);
}
bool TextBuilder_isLowercaseVowel(unsigned int c) { return isIn(c, lowercaseVowels); }
bool TextBuilder_isUppercaseVowel(unsigned int c) { return isIn(c, uppercaseVowels); }
bool TextBuilder_isVowel(unsigned int c) { return TextBuilder_isLowercaseVowel(c) || TextBuilder_isUppercaseVowel(c); }

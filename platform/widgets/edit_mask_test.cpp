/*
 * Checks the conversions in both directions and the translated Qt mask, using a zip code, a
 * right-aligned telephone number and a mask that does not store its literals.
 */
#include "platform/widgets/edit_mask.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform::widgets {
namespace {

TEST(EditMask, ZipCodeStoresItsDash) {
  const EditMask zip("00000\\-9999;1;_");
  EXPECT_EQ(zip.length(), 10u);
  EXPECT_EQ(zip.qtInputMask(), "99999-0000;_");
  EXPECT_EQ(zip.stored("12345-6789"), "12345-6789");
  EXPECT_EQ(zip.stored("12345-____"), "12345-    ");
  EXPECT_EQ(zip.display("12345-"), "12345-____");
  EXPECT_EQ(zip.stored("__________"), "");
  // Three digits fall short of the five required ones; the next case fails on the letter in a
  // digit place.
  EXPECT_THROW(zip.stored("123__-____"), std::invalid_argument);
  EXPECT_THROW(zip.stored("12a45-____"), std::invalid_argument);
}

TEST(EditMask, TelephoneKeepsMissingAreaDigitsAsLeadingBlanks) {
  const EditMask tel("!\\(999\\)000-0000;1;_");
  EXPECT_EQ(tel.length(), 13u);
  EXPECT_EQ(tel.qtInputMask(), "(000)999-9999;_");
  EXPECT_EQ(tel.stored("(555)123-4567"), "(555)123-4567");
  EXPECT_EQ(tel.stored("(___)123-4567"), "(   )123-4567");
  // The two typed digits move right, and the missing one becomes a leading blank inside the stored
  // parentheses.
  EXPECT_EQ(tel.stored("(12_)123-4567"), "( 12)123-4567");
  EXPECT_EQ(tel.display("(   )123-4567"), "(___)123-4567");
}

TEST(EditMask, LiteralsNotSavedAndCaseAndBlank) {
  const EditMask m("\\(000\\)>LL;0;*");
  EXPECT_FALSE(m.saveLiterals());
  EXPECT_EQ(m.blank(), '*');
  EXPECT_EQ(m.qtInputMask(), "(999)>AA;*");
  EXPECT_EQ(m.stored("(123)AB"), "123AB");
  EXPECT_EQ(m.display("123AB"), "(123)AB");
  EXPECT_TRUE(EditMask("").empty());
}

}  // namespace
}  // namespace platform::widgets

// The calls the script language's own functions give a meaning to, each made
// from a script through the call wrapper: none is refused (what a native
// says of a value it is handed is its own).
#include <gtest/gtest.h>

#include "tests/game/NativeRig.h"

namespace native_forms_script_test {

namespace {

using native_rig::Form;
using NativeForms = native_rig::NativeRig;

TEST_F(NativeForms, TheLanguagesFunctionsTakeEveryFormTheyGiveAMeaningTo) {
  const std::vector<Form> forms = {
      {"mod", "7, 4"},
      {"mod", "7, 4, 99"},
  };
  const std::vector<std::string> refused = native_rig::RefusedForms(forms);
  EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
}

}  // namespace

}  // namespace native_forms_script_test

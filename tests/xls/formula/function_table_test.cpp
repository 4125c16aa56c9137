#include "xls/formula/function_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace quarvel {
namespace {

struct Row {
  uint16_t index;
  const char* name;
  int min, max;
  TOperandClass ret;
  bool is_volatile;
  const char* args;
};

TEST(FunctionTable, TellingRows) {
  const Row rows[] = {
      {0, "COUNT", 0, 30, ocValue, false, "R"},
      {1, "IF", 2, 3, ocReference, false, "VRR"},
      {4, "SUM", 0, 30, ocValue, false, "R"},
      {5, "AVERAGE", 1, 30, ocValue, false, "R"},
      {10, "NA", 0, 0, ocValue, false, "-"},
      {29, "INDEX", 2, 4, ocReference, false, "RVVV"},
      {63, "RAND", 0, 0, ocValue, true, "-"},
      {78, "OFFSET", 3, 5, ocReference, true, "RVVVV"},
      {83, "TRANSPOSE", 1, 1, ocArray, false, "A"},
      {100, "CHOOSE", 2, 30, ocReference, false, "VR"},
      {165, "MMULT", 2, 2, ocArray, false, "AA"},
      {367, "VARA", 1, 30, ocValue, false, "R"},
  };
  for (const Row& r : rows) {
    const TFunctionEntry& e = FunctionTable()[r.index];
    EXPECT_EQ(e.Index, r.index);
    EXPECT_EQ(e.Name, r.name);
    EXPECT_EQ(e.MinArgCount, r.min) << r.name;
    EXPECT_EQ(e.MaxArgCount, r.max) << r.name;
    EXPECT_EQ(e.ReturnClass, r.ret) << r.name;
    EXPECT_EQ(e.Volatile, r.is_volatile) << r.name;
    EXPECT_EQ(e.ArgClasses, r.args) << r.name;
  }
}

TEST(FunctionTable, EveryEntryIsConsistent) {
  std::set<std::string> volatile_names, array_names, reference_names, names;
  for (size_t i = 0; i < kFunctionCount; ++i) {
    const TFunctionEntry& e = FunctionTable()[i];
    const std::string name(e.Name);
    EXPECT_EQ(e.Index, i);
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    EXPECT_LE(e.MinArgCount, e.MaxArgCount) << name;
    EXPECT_LE(e.MaxArgCount, 30) << name;
    ASSERT_FALSE(e.ArgClasses.empty()) << name;
    EXPECT_EQ(e.ArgClasses == "-", e.MaxArgCount == 0) << name;
    EXPECT_EQ(e.ArgClasses.find_first_not_of(e.ArgClasses == "-" ? "-" : "VRA"), std::string::npos)
        << name;
    EXPECT_LE(e.ArgClasses.size(), std::max<size_t>(e.MaxArgCount, 1)) << name;
    if (name.rfind("NotAFunction", 0) == 0) {
      EXPECT_EQ(name, "NotAFunction" + std::to_string(i));
      continue;
    }
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789."), std::string::npos)
        << name;
    if (e.Volatile) volatile_names.insert(name);
    if (e.ReturnClass == ocArray) array_names.insert(name);
    if (e.ReturnClass == ocReference) reference_names.insert(name);
  }
  EXPECT_EQ(volatile_names,
            (std::set<std::string>{"RAND", "NOW", "OFFSET", "CELL", "INDIRECT", "TODAY"}));
  EXPECT_EQ(array_names, (std::set<std::string>{"TRANSPOSE", "MMULT", "LINEST", "TREND", "LOGEST",
                                                "GROWTH", "MINVERSE", "FREQUENCY"}));
  EXPECT_EQ(reference_names, (std::set<std::string>{"IF", "INDEX", "OFFSET", "CHOOSE"}));
}

TEST(FunctionTable, FindsUpperCaseNamesOnly) {
  ASSERT_NE(FindFunction(u"SUM"), nullptr);
  EXPECT_EQ(FindFunction(u"SUM")->Index, 4);
  ASSERT_NE(FindFunction(u"ERROR.TYPE"), nullptr);
  EXPECT_EQ(FindFunction(u"ERROR.TYPE")->Index, 261);
  EXPECT_EQ(FindFunction(u"sum"), nullptr);
  EXPECT_EQ(FindFunction(u"SU"), nullptr);
  EXPECT_EQ(FindFunction(u"NOTAFUNCTION53"), nullptr);
}

}  // namespace
}  // namespace quarvel

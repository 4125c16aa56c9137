/*
 * Tests GridChart, which turns a TDataGrid of texts into a chart: row 0 holds the curve names, a
 * column of times becomes the x axis, and each column of numbers becomes a curve. The cases cover
 * a time axis, falling back to row numbers when there are no times, and reading times and numbers
 * with the given locale.
 */
#include "app/chart_series.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xls/adapter/locale_settings.h"
#include "xls/adapter/text_typing.h"

namespace quarvel {
namespace {

// Applies the window's grid settings before sizing the grid. The column count comes from rows[0],
// so `rows` must not be empty. SetCells takes the column first and then the row.
void SetRows(TDataGrid& grid, const std::vector<std::vector<std::u16string>>& rows) {
  ApplyWindowGridSettings(grid);
  grid.SetRowCount(static_cast<int>(rows.size()));
  grid.SetColCount(static_cast<int>(rows[0].size()));
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      grid.SetCells(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    }
  }
}

// "Station" holds no numbers, so it gets no curve. "n/a" is dropped from Temperature only, which
// is why that curve's X skips the 00:15 time.
TEST(GridChart, TimesBecomeTheAxisAndNumberColumnsTheCurves) {
  const TLocaleSettings us = UnitedStatesLocale();
  TDataGrid grid;
  SetRows(grid, {{u"Timestamp", u"Temperature", u"Station", u"Humidity"},
                 {u"2018-06-08 00:00", u"7.3", u"north", u"81"},
                 {u"2018-06-08 00:15", u"n/a", u"north", u"82"},
                 {u"2018-06-08 00:30", u"6.8", u"north", u"84"}});
  const TGridChart chart = GridChart(grid, us);
  ASSERT_TRUE(chart.TimeAxis);
  EXPECT_EQ(chart.Rows, 3u);
  ASSERT_EQ(chart.Curves.size(), 2u);
  EXPECT_EQ(chart.Curves[0].Name, u"Temperature");
  EXPECT_EQ(chart.Curves[1].Name, u"Humidity");
  const double first = *ParseDateTime(u"2018-06-08 00:00", us);
  const double last = *ParseDateTime(u"2018-06-08 00:30", us);
  EXPECT_DOUBLE_EQ(chart.XMin, first);
  EXPECT_DOUBLE_EQ(chart.XMax, last);
  // The row whose value is no number is left out of that curve only.
  EXPECT_EQ(chart.Curves[0].Y, (std::vector<double>{7.3, 6.8}));
  EXPECT_EQ(chart.Curves[0].X, (std::vector<double>{first, last}));
  EXPECT_EQ(chart.Curves[1].Y, (std::vector<double>{81, 82, 84}));
}

// With no times in column 0, X counts the data rows from 1, since the header is row 0.
TEST(GridChart, WithoutTimesThePointsAreRowNumbers) {
  TDataGrid grid;
  SetRows(grid, {{u"", u"Wind"}, {u"a", u"3"}, {u"b", u"4"}});
  const TGridChart chart = GridChart(grid, UnitedStatesLocale());
  EXPECT_FALSE(chart.TimeAxis);
  ASSERT_EQ(chart.Curves.size(), 1u);
  EXPECT_EQ(chart.Curves[0].Name, u"Wind");
  EXPECT_EQ(chart.Curves[0].X, (std::vector<double>{1, 2}));
  EXPECT_EQ(chart.XMin, 1);
  EXPECT_EQ(chart.XMax, 2);
}

// Under de-DE, "08.06.2018" is read day first and "7,3" uses a decimal comma, giving 7.3.
TEST(GridChart, DataWrittenInAnotherLocaleIsReadWithIt) {
  TDataGrid grid;
  SetRows(grid, {{u"Zeit", u"T"}, {u"08.06.2018 00:15", u"7,3"}, {u"08.06.2018 00:30", u"7,1"}});
  const TGridChart german = GridChart(grid, LocaleFromName("de-DE"));
  ASSERT_TRUE(german.TimeAxis);
  ASSERT_EQ(german.Curves.size(), 1u);
  EXPECT_EQ(german.Curves[0].Y, (std::vector<double>{7.3, 7.1}));
}

}  // namespace
}  // namespace quarvel

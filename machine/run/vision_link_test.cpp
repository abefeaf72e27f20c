#include "machine/run/vision_link.h"

#include <gtest/gtest.h>

#include "machine/data/fresh_installation_test.h"
#include "machine/vision_link/vision_link_init.h"

namespace machine {
namespace {

TdbLeadParm lead(int row, int count, double pitch) {
  TdbLeadParm l;
  l.ROW = row;
  l.REAL_NBR = count;
  l.LEAD_PITCH = pitch;
  return l;
}

TEST(VisionLink, LeadRowsBySideFromTheFirstFourRows) {
  TdbLeadRows leads{};
  leads[0] = lead(0, 3, 37.4);  // 0 is side 1 too
  leads[1] = lead(3, 4, 50);
  leads[2] = lead(7, 9, 10);  // no side
  leads[3] = lead(3, 5, 25);  // a later row for side 3 wins
  leads[4] = lead(2, 6, 20);  // only the first four rows count
  vision::TleadRows rows;
  rows.leadCount = {9, 9, 9, 9};
  leadRowsFromLeads(leads, rows);
  EXPECT_EQ(rows.leadCount, (std::array<int32_t, 4>{3, 0, 5, 0}));
  EXPECT_EQ(rows.leadPitch, (std::array<double, 4>{37.4, 0, 25, 0}));
}

TEST(VisionLink, APackagesAnalysisSetUpFromTheLibrary) {
  testing::FreshInstallation inst;
  cameraCalibration().compCamCal.pixPerInchX = 1000;
  cameraCalibration().compCamCal.pixPerInchY = 990;
  ppData.placeAngle = 90;
  TPkgAnalysis a;
  buildPkgAnalysis("SOIC8", 1, a);
  EXPECT_EQ(a.comp.leads.leadCount, (std::array<int32_t, 4>{0, 4, 0, 4}));
  EXPECT_DOUBLE_EQ(a.comp.leads.leadPitch[1], 50);
  EXPECT_DOUBLE_EQ(a.comp.pkgLength, 0.193);
  EXPECT_DOUBLE_EQ(a.comp.pkgWidth, 0.154);
  EXPECT_DOUBLE_EQ(a.comp.nomAngle, 90);
  EXPECT_DOUBLE_EQ(a.comp.pixPerInchY, 990);
  EXPECT_EQ(a.comp.debugFlag, 1);
  EXPECT_EQ(a.vision.objRef, "SOIC8");
  EXPECT_EQ(a.vision.threshold, 128);
  ppData.placeAngle = 0;
}

}  // namespace
}  // namespace machine

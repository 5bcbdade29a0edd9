/*
 * Parses command lines into options, configures the console with them, and checks through the DVD
 * calls which disc and drive status took effect.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/HostConsole.h"
#include "host/HostOptions.h"
#include "sdk/dvd/DVD.h"
#include "tests/fixtures/TempDisc.h"

namespace {

TEST(HostDisc, OptionsChooseTheDiscAndForceTheDriveStatus) {
  TempDisc disc, nand;
  disc.Add("a.bin", "x");
  std::string err;
  HostOptions o;
  // Saves in a folder of the test's own, not beside the build's program.
  const char* argv[] = {"brashwing", "--disc", disc.Path().c_str(), "--drive-status",
                        "-1",        "--nand", nand.Path().c_str()};
  ASSERT_EQ(Host_ParseOptions(7, argv, &o, &err), HOST_PARSE_OK) << err;
  Host_ConfigureConsole(o);
  // The file was added as a.bin, so finding it shows both that the disc is mounted and that lookup
  // ignores case.
  EXPECT_GE(DVDConvertPathToEntrynum("A.BIN"), 0);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_FATAL_ERROR);

  const char* bad[] = {"brashwing", "--drive-status", "5"};
  EXPECT_EQ(Host_ParseOptions(3, bad, &o, &err), HOST_PARSE_ERROR);
  EXPECT_NE(err.find("--drive-status"), std::string::npos);

  // Default options must undo both settings: no forced status, no entries left.
  Host_ConfigureConsole(HostOptions());
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  EXPECT_EQ(DVD_EntryCount(), 0);
}

}  // namespace

/*
 * Runs both plug-ins' update, Tare and UnTare in the control cycle under an allocation counter,
 * and expects zero allocations. All setup (files, handles, gauges, variables) happens before
 * counting starts.
 */
#include "ft_plugin_fixture.h"

#include <test_support/allocation_counter.h>

#include <functional>

namespace
{
// update runs in the control cycle: it must not allocate, tare or no tare.
TEST_F(FtPluginTest, UpdateAndModeCommandsAllocateNothing)
{
  Sensor& calibrated = create("ati_ft_interface/ATIFtInterface");
  calibrated.name = "l_foot";
  calibrated.makeHandle("l_foot", writeFile("1.cal",
                                            "calibration_matrix:\n  matrixFx: [1, 2, 3, 4, 5, 6]\n"
                                            "countsPerForce: 10\ncountsPerTorque: 20\n"));
  makeGauge<short>("/l_leg/ft", "int16");
  calibrated.initialize("/l_leg/ft", &client, &factory);

  Sensor& simulated = create("ati_ft_interface/SimForceTorqueSensor");
  simulated.name = "r_foot";
  // The simulated plug-in never reads the file, so an empty path is accepted.
  simulated.makeHandle("r_foot", "");
  makeGauge<float>("/sim/r_foot", "float32");
  simulated.initialize("/sim/r_foot", &client, &factory);

  for (Sensor* sensor : { &calibrated, &simulated })
  {
    const std::function<void()>& tare = sensor->modeCommands.at("Tare");
    const std::function<void()>& untare = sensor->modeCommands.at("UnTare");
    test_support::AllocationCounter::reset();
    {
      test_support::AllocationCounter::Scope counting;
      for (int i = 0; i < 400; ++i)
      {
        // Both gauges are written on every pass, so each sensor sees changing input whichever one
        // is updated.
        setChannel<short>("/l_leg/ft", 1 + i % 6, static_cast<short>(i));
        setChannel<float>("/sim/r_foot", 1 + i % 6, static_cast<float>(i));
        sensor->update();
        // Tare comes after more than 300 updates, and UnTare 40 updates later, so tared updates
        // are counted too.
        if (i == 310)
          tare();
        if (i == 350)
          untare();
      }
    }
    EXPECT_EQ(test_support::AllocationCounter::allocations(), 0) << sensor->name;
  }
}
}  // namespace

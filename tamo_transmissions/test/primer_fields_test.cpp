// The transmission primer: which shared-memory fields it attaches, and how
// missing or misdeclared fields and a missing core stop it.

#include "primer_test_fixture.h"

using namespace primer_test;

// Each case removes one actuator field of one limb. initialize must throw before writing any limb,
// including the complete torso described ahead of it.
TEST_F(PrimerTest, AMissingActuatorFieldStopsBeforeAnythingIsWritten)
{
  struct Case
  {
    PrimerLimb limb;
    std::string missing;
    std::string message;
  };
  const std::string prefix = "Exception encountered while getting QLX resources for ";
  // The expected error differs per limb and per missing field, so each case carries its own text.
  const Case cases[] = {
    { PrimerLimb::RightAnkle, primerLimbPaths(PrimerLimb::RightAnkle).leftValue,
      prefix + "right ankle linear actuators." },
    { PrimerLimb::LeftAnkle, primerLimbPaths(PrimerLimb::LeftAnkle).leftMode, prefix + "ankle actuator(s)." },
    { PrimerLimb::RightWrist, primerLimbPaths(PrimerLimb::RightWrist).rightValue,
      prefix + "right wrist linear actuators." },
    { PrimerLimb::LeftWrist, primerLimbPaths(PrimerLimb::LeftWrist).leftValue, prefix + "wrist actuators." },
    { PrimerLimb::Torso, primerLimbPaths(PrimerLimb::Torso).rightMode, prefix + "torso actuators." },
  };
  // Each in a core of its own, with a complete torso listed first.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.missing);
    // A core of its own per case keeps one case's fields out of the next.
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    f.createLimbExcept(c.limb, 0.1f, 0.1f, c.missing);
    // The torso case already is the torso; every other case adds a complete torso.
    if (c.limb != PrimerLimb::Torso)
      f.createLimb(PrimerLimb::Torso, 0.0f, 0.0f);
    // The torso is listed first, so any write made before the stop would show up on it.
    describe({ "/trunk", test_support::primerLimbNode(c.limb) });
    capture.clear();
    TransmissionPrimer primer;
    EXPECT_THROW(initialize(primer), TransmissionPrimerStop);
    EXPECT_EQ(capture.count(ros::console::levels::Error, c.message), 1u);
    EXPECT_TRUE(anyContains(errors(capture), c.missing));
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    // The torso value field keeps the untouched marker, showing that nothing was written before
    // the throw.
    EXPECT_EQ(f.getFloat(torso.leftValue), PrimerFields::kUntouched);
    // In the torso case rightMode is the missing field, so the mode word is checked only where it
    // exists, and there it must still be 0.
    if (f.has(torso.rightMode))
    {
      EXPECT_EQ(f.getWord(torso.rightMode), 0u);
    }
  }
}

TEST_F(PrimerTest, AMissingSensorSkipsOnlyThatLimbAndTheRunReportsIt)
{
  const auto rightAnkle = primerLimbPaths(PrimerLimb::RightAnkle);
  // Only the right ankle's pitch sensor is missing; all its actuator fields exist.
  fields->createLimbExcept(PrimerLimb::RightAnkle, 0.1f, 0.1f, rightAnkle.pitch);
  fields->createLimb(PrimerLimb::Torso, 0.1f, 0.0f);
  describe({ "/right_leg/ankle", "/trunk" });
  // Watches the ankle's mode words so that any pulse on the skipped limb would be recorded.
  test_support::ModeWordWatcher watcher(*fields, { rightAnkle.leftMode, rightAnkle.rightMode });

  TransmissionPrimer primer;
  // A missing sensor makes initialize return false without throwing, unlike a missing actuator
  // field.
  EXPECT_FALSE(initialize(primer));
  EXPECT_EQ(capture.count(ros::console::levels::Error,
                          "Exception encountered while getting QLX resources for right ankle joint(s). Skipping them "
                          "for now, if you believe they should exist, please double check your shared memory "
                          "schedule."),
            1u);
  EXPECT_FALSE(primer.initializeLinearActuatorPositions());
  // The watcher is stopped after the run and before its pulses are read, so it covers the whole
  // priming pass.
  watcher.stop();
  EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: right ankle."), 1u);
  EXPECT_TRUE(untouched(PrimerLimb::RightAnkle));
  EXPECT_TRUE(watcher.pulses().empty());
  // The torso, described after the ankle, is still primed.
  EXPECT_FALSE(untouched(PrimerLimb::Torso));
}

TEST_F(PrimerTest, FieldsAreAttachedOnlyWithTheDeclarationsThePrimerCanWrite)
{
  // Offset-mode words of either width are pulsed in their own width.
  struct Width
  {
    std::string type;
    int size;
  };
  // The two accepted forms of the mode word: int16 in 2 bytes and uint32 in 4.
  for (const Width& w : { Width{ "int16", 2 }, Width{ "uint32", 4 } })
  {
    SCOPED_TRACE(w.type);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    f.createLimb(PrimerLimb::Torso, 0.0f, 0.1f, w.type, w.size);
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    describe({ "/trunk" });
    TransmissionPrimer primer;
    // ASSERT ends this case if initialize fails, so no watcher or reader thread is started.
    ASSERT_TRUE(initialize(primer));
    test_support::ModeWordWatcher watcher(f, { torso.rightMode });
    std::vector<unsigned char> during;
    // Polls every 100 microseconds until the watcher sees a pulse or 10 seconds pass, then copies
    // the mode word's bytes as they stand at that moment.
    std::thread reader([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!watcher.sawPulse() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      during = f.bytes(torso.rightMode);
    });
    EXPECT_TRUE(primer.initializeLinearActuatorPositions());
    reader.join();
    // The expected bytes during the pulse are {0, 1} for int16 and {0, 0, 0, 1} for uint32.
    std::vector<unsigned char> one(static_cast<size_t>(w.size), 0);
    one.back() = 1;
    EXPECT_EQ(during, one) << "big-endian 1 in the declared width";
    // After priming returns, the word is back to all zero bytes.
    EXPECT_EQ(f.bytes(torso.rightMode), std::vector<unsigned char>(static_cast<size_t>(w.size), 0));
  }

  // Any other declaration counts as a missing field.
  struct Bad
  {
    std::string which;  // "mode", "offset" or "sensor"
    std::string type;
    int size;
    bool stops;  // a missing actuator field stops; a missing sensor skips the limb
    std::string byteOrder = "big";
  };
  // Each row declares the mode, offset or sensor field in a form the primer refuses: a wrong type,
  // a size that does not fit the type, or little-endian byte order.
  const Bad bads[] = {
    { "mode", "float32", 4, true },
    { "mode", "int16", 4, true },
    { "mode", "float64", 8, true },
    { "offset", "float64", 8, true },
    { "offset", "int32", 4, true },
    { "offset", "float32", 8, true },
    { "sensor", "float64", 8, false },
    { "sensor", "int32", 4, false },
    { "mode", "int16", 2, true, "little" },
    { "offset", "float32", 4, true, "little" },
    { "sensor", "float32", 4, false, "little" },
  };
  for (const auto& b : bads)
  {
    SCOPED_TRACE(b.which + " " + b.type + " " + std::to_string(b.size) + " " + b.byteOrder);
    test_support::QlxCore own(test_support::QlxCore::Options{ true, "", "" });
    PrimerFields f(own.uri());
    const auto torso = primerLimbPaths(PrimerLimb::Torso);
    // mode misdeclares leftMode, offset misdeclares rightValue, and sensor misdeclares the pitch
    // sensor.
    const std::string odd = b.which == "mode" ? torso.leftMode : b.which == "offset" ? torso.rightValue : torso.pitch;
    f.createLimbExcept(PrimerLimb::Torso, 0.0f, 0.1f, odd);
    // The field exists, but with the odd declaration, so the primer must treat it as missing.
    f.create(odd, b.type, b.size, b.byteOrder);
    describe({ "/trunk" });
    capture.clear();
    TransmissionPrimer primer;
    if (b.stops)
    {
      EXPECT_THROW(initialize(primer), TransmissionPrimerStop);
      EXPECT_EQ(capture.count(ros::console::levels::Error,
                              "Exception encountered while getting QLX resources for torso actuators."),
                1u);
    }
    else
    {
      EXPECT_FALSE(initialize(primer));
      EXPECT_FALSE(primer.initializeLinearActuatorPositions());
      EXPECT_EQ(capture.count(ros::console::levels::Error, "Not primed: torso."), 1u);
    }
    // Big-endian rows are reported by their declared type, little-endian rows by their byte order.
    EXPECT_TRUE(anyContains(errors(capture), odd + (b.byteOrder == "big" ? " is declared " + b.type :
                                                                           " is declared with byte order 'little'")));
    // Neither path writes the torso value.
    EXPECT_EQ(f.getFloat(torso.leftValue), PrimerFields::kUntouched);
  }
}

TEST(PrimerWithoutCore, StopsWhenTheCoreIsNotRunning)
{
  startRos();
  // Nothing listens on a freshly found free local port, so no core answers at this URI.
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::freePort());
  ::setenv("QLX_CORE_URI", nowhere.c_str(), 1);
  test_support::RosconsoleCapture capture;
  // The constructor itself throws, so no initialize call is needed to see the stop.
  EXPECT_THROW(TransmissionPrimer(), TransmissionPrimerStop);
  // The Fatal message includes the URI that was tried.
  EXPECT_EQ(capture.count(ros::console::levels::Fatal,
                          "QLXCore is not running! Start QLXCore, then restart. (No "
                          "QLXCore answers at " +
                              nowhere + ".)"),
            1u);
}

/*
 * Tests ComponentLoader against a test component library and files placed on disk: creating
 * components by type, importing a package from its directory under a root, and refusing files that
 * are not component libraries. The loader is one process-wide instance, so types loaded in one
 * test stay known in the others.
 */
#include "probes.hpp"

#include <rtt/deployment/ComponentLoader.hpp>
#include <test_support/log_capture.h>
#include <test_support/process.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(ComponentLoader, LoadsALibraryAndCreatesComponentsByType)
{
  auto& loader = RTT::ComponentLoader::Instance();
  ASSERT_TRUE(loader.loadLibrary(RTT_TEST_COMPONENT_LIBRARY));
  ASSERT_TRUE(loader.hasComponentType("EchoComponent"));
  std::unique_ptr<RTT::TaskContext> echo(loader.loadComponent("echo", "EchoComponent"));
  ASSERT_TRUE(echo);
  EXPECT_EQ("echo", echo->getName());
  // A loaded component begins Stopped, so it can start without configure.
  EXPECT_EQ(RTT::TaskContext::Stopped, echo->getTaskState());

  // It works: one in, one plus one out.
  RTT::OutputPort<int> feed("feed");
  RTT::InputPort<int> result("result");
  ASSERT_TRUE(feed.connectTo(echo->getPort("in")));
  ASSERT_TRUE(result.connectTo(echo->getPort("out")));
  ASSERT_TRUE(echo->start());
  // 41 goes in, and 42 must come out.
  feed.write(41);
  int v = 0;
  EXPECT_TRUE(rtt_test::eventually([&] { return result.read(v) == RTT::NewData; }));
  EXPECT_EQ(42, v);
  EXPECT_TRUE(echo->stop());

  test_support::LogCapture log;
  EXPECT_EQ(nullptr, loader.loadComponent("x", "NoSuchType"));
  EXPECT_FALSE(log.matching("unknown component type 'NoSuchType'").empty());
}

TEST(ComponentLoader, ImportsAPackageFromItsDirectoryUnderARoot)
{
  test_support::TempDir root;
  fs::create_directories(fs::path(root.path()) / "gnulinux" / "echo_pkg");
  // The copy is named lib*.so so that the directory scan picks it up.
  fs::copy_file(RTT_TEST_COMPONENT_LIBRARY, fs::path(root.path()) / "gnulinux" / "echo_pkg" / "libEcho-gnulinux.so");
  fs::create_directories(fs::path(root.path()) / "gnulinux" / "empty_pkg");

  auto& loader = RTT::ComponentLoader::Instance();
  // The nonexistent root is skipped and the package is found under the second one.
  EXPECT_TRUE(loader.import("echo_pkg", { "/nonexistent", root.path() }));
  EXPECT_TRUE(loader.isImported("echo_pkg"));
  EXPECT_TRUE(loader.hasComponentType("EchoComponent"));
  // The empty root list works only because the package is already imported.
  EXPECT_TRUE(loader.import("echo_pkg", {})) << "a second import succeeds";

  struct Case
  {
    const char* package;
    const char* message;
  };
  // empty_pkg exists but holds no library, and missing_pkg has no directory; the last two names
  // are rejected before any scanning.
  const Case refused[] = {
    { "empty_pkg", "no component libraries of package 'empty_pkg'" },
    { "missing_pkg", "no component libraries of package 'missing_pkg'" },
    { "../gnulinux", "is not a package name" },
    { "", "is not a package name" },
  };
  for (const auto& c : refused)
  {
    SCOPED_TRACE(c.package);
    test_support::LogCapture log;
    EXPECT_FALSE(loader.import(c.package, { root.path() }));
    EXPECT_FALSE(log.matching(c.message).empty());
  }
}

TEST(ComponentLoader, RefusesLibrariesThatAreNotComponentLibraries)
{
  test_support::TempDir root;
  const fs::path bad = fs::path(root.path()) / "libbroken-gnulinux.so";
  {
    // A text file with a .so name makes dlopen fail.
    std::ofstream(bad) << "not an ELF file";
  }
  test_support::LogCapture log;
  auto& loader = RTT::ComponentLoader::Instance();
  EXPECT_FALSE(loader.loadLibrary(bad.string()));
  EXPECT_FALSE(log.matching("cannot load component library").empty());
  // A real shared library that lacks the two component symbols is opened and then refused.
  EXPECT_FALSE(loader.loadLibrary(RTT_LIBRARY));
  EXPECT_FALSE(log.matching("is not a component library").empty());
}

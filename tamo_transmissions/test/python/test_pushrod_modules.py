"""The pushrod Python modules under Debian's python3: the kinematics' worked
values through the modules, agreement with the C++ kinematics, argument
handling, and what each module file loads."""

import ctypes
import os
import struct
import subprocess
import sys
import unittest

import _PyAnklePushrod
import _PyTorsoPushrod
import _PyWristPushrod

RobotSide = _PyWristPushrod.RobotSide


def single(x):
    """x rounded to the nearest single-precision number."""
    return struct.unpack('f', struct.pack('f', x))[0]


def reference(kind, angles, rates, torques):
    """Positions, velocities and forces that the C++ kinematics give."""
    args = [os.environ['PUSHROD_REFERENCE'], kind] + [repr(float(v)) for v in angles + rates + torques]
    lines = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split('\n')
    return [[float(v) for v in line.split()] for line in lines[:3]]


def make(kind):
    if kind == 'ankle':
        return _PyAnklePushrod.AnklePushrodTransmission()
    if kind == 'torso':
        return _PyTorsoPushrod.TorsoPushrodTransmission()
    side = RobotSide.RIGHT if kind == 'wrist_right' else RobotSide.LEFT
    return _PyWristPushrod.WristPushrodTransmission(side)


class WorkedValuesTest(unittest.TestCase):
    """The kinematics' worked values, in each object's role order."""

    POSITIONS = [
        # kind, angles (joint role order), positions (actuator role order)
        ('ankle', [0.0, 0.0], [3.49705e-7, 3.49705e-7]),
        ('ankle', [0.2, 0.0], [-0.00703937, -0.00703937]),
        ('ankle', [-0.2, 0.0], [0.00776824, 0.00776824]),
        ('ankle', [0.0, 0.2], [-0.00776577, 0.00859124]),
        ('ankle', [0.0, -0.2], [0.00859124, -0.00776577]),
        ('ankle', [0.3, -0.1], [-0.00610353, -0.0139793]),
        ('torso', [0.0, 0.0], [5.18767e-7, 5.18767e-7]),
        ('torso', [0.2, 0.0], [0.00915210, -0.00927109]),
        ('torso', [-0.2, 0.0], [-0.00927109, 0.00915210]),
        ('torso', [0.0, 0.2], [0.0122699, 0.0122699]),
        ('torso', [0.0, -0.2], [-0.0136171, -0.0136171]),
        ('torso', [0.3, -0.1], [0.00668545, -0.0198126]),
        ('wrist_right', [0.0, 0.0], [-0.0000494772886, -0.0000496772886]),
        ('wrist_right', [0.2, 0.0], [-0.0052281136, 0.00486150692]),
        ('wrist_right', [0.0, 0.2], [0.00553890739, 0.00553870739]),
        ('wrist_right', [0.1, -0.1], [-0.00550675888, -0.000286520088]),
    ]

    # kind, rates at zero angles, velocities
    VELOCITIES = [
        ('ankle', [1.0, 0.0], [-0.0373882, -0.0373882]),
        ('ankle', [0.0, 1.0], [-0.0413049, 0.0413049]),
        ('torso', [1.0, 0.0], [0.0462325, -0.0462325]),
        ('torso', [0.0, 1.0], [0.0648131, 0.0648131]),
        ('wrist_right', [1.0, 0.0], [-0.0253931298, 0.0253931298]),
        ('wrist_right', [0.0, 1.0], [0.0282561856, 0.0282561856]),
    ]

    # kind, torques at zero angles, forces (load-cell path for ankle and torso)
    FORCES = [
        ('ankle', [10.0, 0.0], [-134.027, -134.027]),
        ('ankle', [0.0, 10.0], [-121.318, 121.318]),
        ('torso', [10.0, 0.0], [110.614, -110.614]),
        ('torso', [0.0, 10.0], [78.9032, 78.9032]),
        ('wrist_right', [1.0, 0.0], [-20.4233637, 20.4233637]),
        ('wrist_right', [0.0, 1.0], [18.3539679, 18.3539679]),
    ]

    def assertPairClose(self, got, want, rel=5e-6):
        # The worked values have six significant digits.
        self.assertEqual(len(got), 2)
        for g, w in zip(got, want):
            self.assertAlmostEqual(g, w, delta=abs(w) * rel + 1e-11, msg='%r against %r' % (got, want))

    def test_positions(self):
        for kind, angles, positions in self.POSITIONS:
            with self.subTest(kind=kind, angles=angles):
                self.assertPairClose(make(kind).getPushrodPositionsFromAngles(angles), positions)

    def test_velocities(self):
        for kind, rates, velocities in self.VELOCITIES:
            with self.subTest(kind=kind, rates=rates):
                got = make(kind).getPushrodVelocitiesFromAngularRates([0.0, 0.0], rates)
                self.assertPairClose(got, velocities)

    def test_forces(self):
        for kind, torques, forces in self.FORCES:
            with self.subTest(kind=kind, torques=torques):
                got = make(kind).getPushrodForcesFromJointTorques([0.0, 0.0], torques)
                self.assertPairClose(got, forces)


class AgreementWithCppTest(unittest.TestCase):
    """The modules give what the C++ kinematics give for the same inputs."""

    # Angles, rates and torques exact in single precision, so that both sides
    # see the same inputs.
    POSES = [
        ([0.0, 0.0], [1.0, -0.5], [10.0, 0.0]),
        ([0.25, -0.125], [0.5, 2.0], [-3.0, 7.5]),
        ([-0.375, 0.1875], [-1.25, 0.75], [1.5, -2.25]),
    ]

    def test_modules_match_the_cpp_kinematics(self):
        for kind in ('ankle', 'torso', 'wrist_right', 'wrist_left'):
            for angles, rates, torques in self.POSES:
                with self.subTest(kind=kind, angles=angles):
                    positions, velocities, forces = reference(kind, angles, rates, torques)
                    sign = -1.0 if kind == 'wrist_left' else 1.0
                    t = make(kind)
                    # Positions at full double precision; velocities and
                    # forces rounded to single precision.
                    self.assertEqual(t.getPushrodPositionsFromAngles(angles), [sign * v for v in positions])
                    self.assertEqual(t.getPushrodVelocitiesFromAngularRates(angles, rates),
                                     [single(sign * v) for v in velocities])
                    self.assertEqual(t.getPushrodForcesFromJointTorques(angles, torques),
                                     [single(sign * v) for v in forces])

    def test_inputs_enter_in_single_precision(self):
        # 0.1 reaches the kinematics as 0.100000001490116.
        positions, _, _ = reference('ankle', [single(0.1), 0.0], [0.0, 0.0], [0.0, 0.0])
        ankle = make('ankle')
        self.assertEqual(ankle.getPushrodPositionsFromAngles([0.1, 0.0]), positions)
        exact, _, _ = reference('ankle', [0.1, 0.0], [0.0, 0.0], [0.0, 0.0])
        self.assertNotEqual(positions, exact)

    def test_velocities_and_forces_are_single_precision_numbers(self):
        for kind in ('ankle', 'torso', 'wrist_right', 'wrist_left'):
            t = make(kind)
            values = (t.getPushrodVelocitiesFromAngularRates([0.3, -0.2], [0.7, 0.1]) +
                      t.getPushrodForcesFromJointTorques([0.3, -0.2], [4.0, -1.0]))
            for v in values:
                self.assertIsInstance(v, float)
                self.assertEqual(single(v), v, kind)


class WristSideTest(unittest.TestCase):

    def test_left_wrist_negates_every_result(self):
        right = make('wrist_right')
        left = make('wrist_left')
        for angles, second in (([0.1, -0.1], [0.5, 0.25]), ([0.3, 0.2], [-1.0, 2.0])):
            with self.subTest(angles=angles):
                self.assertEqual(left.getPushrodPositionsFromAngles(angles),
                                 [-v for v in right.getPushrodPositionsFromAngles(angles)])
                self.assertEqual(left.getPushrodVelocitiesFromAngularRates(angles, second),
                                 [-v for v in right.getPushrodVelocitiesFromAngularRates(angles, second)])
                self.assertEqual(left.getPushrodForcesFromJointTorques(angles, second),
                                 [-v for v in right.getPushrodForcesFromJointTorques(angles, second)])

    def test_robot_side_enumeration(self):
        self.assertEqual(int(RobotSide.RIGHT), 0)
        self.assertEqual(int(RobotSide.LEFT), 1)
        self.assertFalse(hasattr(_PyWristPushrod, 'RIGHT'))
        self.assertFalse(hasattr(_PyWristPushrod, 'LEFT'))

    def test_constructor_takes_only_a_robot_side(self):
        for bad in (1, 0, 'LEFT', None):
            with self.subTest(argument=bad):
                with self.assertRaises(TypeError):  # Boost.Python's ArgumentError
                    _PyWristPushrod.WristPushrodTransmission(bad)
        with self.assertRaises(TypeError):
            _PyWristPushrod.WristPushrodTransmission()


class ArgumentsTest(unittest.TestCase):

    def test_list_lengths_and_element_types(self):
        for kind in ('ankle', 'torso', 'wrist_right'):
            t = make(kind)
            with self.subTest(kind=kind):
                with self.assertRaises(IndexError):
                    t.getPushrodPositionsFromAngles([0.1])
                with self.assertRaises(IndexError):
                    t.getPushrodVelocitiesFromAngularRates([0.1, 0.2], [])
                with self.assertRaises(IndexError):
                    t.getPushrodForcesFromJointTorques([0.1, 0.2], [1.0])
                self.assertEqual(t.getPushrodPositionsFromAngles([0.1, 0.2, 0.3]),
                                 t.getPushrodPositionsFromAngles([0.1, 0.2]))
                self.assertEqual(t.getPushrodPositionsFromAngles([0, 1]),
                                 t.getPushrodPositionsFromAngles([0.0, 1.0]))
                self.assertEqual(t.getPushrodPositionsFromAngles([True, False]),
                                 t.getPushrodPositionsFromAngles([1.0, 0.0]))
                with self.assertRaises(TypeError):
                    t.getPushrodPositionsFromAngles(['0.1', 0.2])
                with self.assertRaises(TypeError):
                    t.getPushrodForcesFromJointTorques([0.1, 0.2], [None, 1.0])

    def test_arguments_must_be_lists(self):
        t = make('ankle')
        for call in (lambda: t.getPushrodPositionsFromAngles((0.1, 0.2)),
                     lambda: t.getPushrodPositionsFromAngles([0.1, 0.2], [0.0, 0.0]),
                     lambda: t.getPushrodVelocitiesFromAngularRates([0.1, 0.2]),
                     lambda: t.getPushrodForcesFromJointTorques([0.1, 0.2], 3.0),
                     lambda: t.getPushrodPositionsFromAngles(angles=[0.1, 0.2])):
            with self.assertRaises(TypeError):
                call()

    def test_results_are_new_lists_and_calls_change_nothing(self):
        t = make('torso')
        angles = [0.2, -0.1]
        first = t.getPushrodPositionsFromAngles(angles)
        first.append(1.0)
        self.assertEqual(angles, [0.2, -0.1])
        self.assertEqual(len(t.getPushrodPositionsFromAngles(angles)), 2)
        self.assertEqual(t.getPushrodPositionsFromAngles(angles), first[:2])


class ModuleFilesTest(unittest.TestCase):
    """Where each module's entry point lives."""

    def loaded_libraries(self, module):
        code = ('import %s\n'
                'print("\\n".join(sorted({l.split()[-1] for l in open("/proc/self/maps") if ".so" in l})))' % module)
        out = subprocess.run([sys.executable, '-c', code], check=True, capture_output=True, text=True,
                             env=os.environ).stdout
        return out.split('\n')

    def test_wrist_module_loads_no_project_library(self):
        libs = self.loaded_libraries('_PyWristPushrod')
        self.assertTrue(any(l.endswith('/_PyWristPushrod.so') for l in libs), libs)
        self.assertFalse([l for l in libs if 'tamo' in os.path.basename(l)], libs)

    def test_ankle_and_torso_entry_points_live_in_the_transmissions_library(self):
        library = os.environ['TAMO_TRANSMISSIONS_LIBRARY']
        for module in ('_PyAnklePushrod', '_PyTorsoPushrod'):
            with self.subTest(module=module):
                self.assertIn(os.path.realpath(library),
                              [os.path.realpath(l) for l in self.loaded_libraries(module) if l])
                self.assertTrue(hasattr(ctypes.CDLL(library), 'PyInit_' + module))


if __name__ == '__main__':
    unittest.main()

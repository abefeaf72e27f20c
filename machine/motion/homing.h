#pragma once
// What the main window runs around homing: the start-up sequence (motion board, emergency
// stop, homing with the operator's answers) and the moves before the program ends. The
// homing itself is MotionLayer::homeAllAxes.

#include <functional>

#include "machine/devices/io_card.h"
#include "machine/motion/motion.h"
#include "platform/hw/ui_services.h"

namespace machine {

// Homing, repeated while the operator asks for it. An open door switches the motors off and
// asks whether to go on; a time-out or a stop (emergency stop, motor power, an axis fault) is
// reported and switches the motors off. True when homing completed.
bool homeWithOperator(MotionLayer& motion, platform::hw::UiServices& ui);

// A homing that failed by `cause` ("Time Out Error." or what stopped the machine): the
// operator is told and every motor is switched off.
void homingFailed(MotionLayer& motion, platform::hw::UiServices& ui, const std::string& cause);

// The online start-up steps: initMotion (MotionError "Board 0 is not responding" passes on),
// waitEStopRelease (its result is not consulted), 500 ms, the fiducial camera selected when
// asked, homeWithOperator. Offline: false at once.
bool startupMotion(MotionLayer& motion, IoCard& card, platform::hw::UiServices& ui,
                   bool selectFiducialCamera = false);

// Before the program ends: Z up, `putAwayNozzle` when given (a nozzle is on the head), the
// head to its park position, Z down to -0.85 in.
void parkHead(MotionLayer& motion, double parkX, double parkY,
              const std::function<void()>& putAwayNozzle = {});

}  // namespace machine

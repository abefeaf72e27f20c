/*
 * Turns the card's signals into labelled texts and flips single outputs on request. Both read the
 * present state from card_ at each call, so no output state is kept here that could go stale when
 * other code switches an output. Purging the vacuum is passed on to the settings tables, together
 * with the same card.
 */
#include "machine/program/io_service.h"

#include "machine/program/system_settings.h"

namespace machine {

// Vacuum sensor and emergency stop are queried by their inactive state, so their texts are
// swapped: a true eStopReleased() reads as OFF.
std::array<IoService::ReadOut, IoService::kReadOuts> IoService::readOuts() {
  auto onOff = [](int set) { return std::string(set ? "ON " : "OFF"); };
  return {{
      {"Power Control:", onOff(card_.powerIsOn())},
      {"Vacuum 1:", onOff(card_.vacuum1IsOn())},
      {"Vaccum 2:", onOff(card_.vacuum2IsOn())},
      {"Blow 1:", onOff(card_.blow1IsOn())},
      {"Blow 2:", onOff(card_.blow2IsOn())},
      {"Red/Green Light:", onOff(card_.redGreenLightIsOn())},
      {"Yellow Light:", onOff(card_.yellowLightIsOn())},
      {"Glue Vacuum:", onOff(card_.glueVacuumIsOn())},
      {"Glue Pressure:", onOff(card_.gluePressureIsOn())},
      {"Camera:", card_.cameraSelectBit() ? "Fiducial" : "Component "},
      {"Vacuum Sensor:", card_.vacuumSensorOff() ? "OFF " : "ON"},
      {"Motor Power:", onOff(card_.motorPowerOn())},
      {"Doorr:", card_.doorClosed() ? "CLOSE " : "OPEN"},
      {"Emergency Stop:", card_.eStopReleased() ? "OFF " : "ON"},
  }};
}

// Each case writes the opposite of what the card reports, so calling twice restores an on/off
// output.
void IoService::toggle(Output output) {
  switch (output) {
    case Output::Power:
      card_.setPower(!card_.powerIsOn());
      break;
    case Output::Vacuum1:
      card_.setVacuum1(!card_.vacuum1IsOn());
      break;
    case Output::Vacuum2:
      card_.setVacuum2(!card_.vacuum2IsOn());
      break;
    case Output::Blow1:
      card_.setBlow1(!card_.blow1IsOn());
      break;
    case Output::Blow2:
      card_.setBlow2(!card_.blow2IsOn());
      break;
    case Output::RedGreenLight:
      card_.setRedGreenLight(!card_.redGreenLightIsOn());
      break;
    case Output::YellowLight:
      card_.setYellowLight(!card_.yellowLightIsOn());
      break;
    case Output::GlueVacuum:
      card_.setGlueVacuum(!card_.glueVacuumIsOn());
      break;
    case Output::GluePressure:
      card_.setGluePressure(!card_.gluePressureIsOn());
      break;
    case Output::Camera:
      // Set: the fiducial camera is selected, so the component camera's channel comes next.
      card_.setCamera(card_.cameraSelectBit() ? componentCamera_ : 0);
      break;
  }
}

void IoService::readVac(SystemSettingsTables& settings) {
  settings.purgeVacuum(card_);
}

}  // namespace machine

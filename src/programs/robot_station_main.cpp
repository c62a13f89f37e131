// robot-station: the operator station.
#include "ui/run_station.h"

int main(int argc, char* argv[]) {
    return station::ui::RunStation(argc, argv);
}

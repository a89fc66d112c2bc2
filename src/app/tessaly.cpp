// The program's entry.

#include "app/startup.h"

int main(int argc, char** argv) {
    mi::TMIApplication application(argc, argv);
    return app::RunApplication(application);
}

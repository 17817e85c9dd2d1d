// fctl: lists, inspects, configures, flashes and brings up Ferrolink adapters.
#include "ResultCodes.h"

int main(int argc, char** argv) { return nFctl::RunFctl(argc, argv); }

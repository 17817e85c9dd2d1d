// vqmigMigrationTool: run once, without arguments, to move the uninstall records of the portable
// registry into /var/volatile/tmp/installExtendedData.xml. Exit status 0 when done or when there is
// nothing to move, 1 on any failure.
#include "migration/MigrationRun.h"

int main() { return vq::migration::RunMigration(); }

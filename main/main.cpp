/*
 * Hands the process arguments to RunQuendal and returns its result as exit status.
 */
#include "main/driver.h"

int main(int argc, char** argv) {
    return RunQuendal(argc, argv);
}

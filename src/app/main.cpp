#include "app/EntryPoint.h"

int main(int argc, char** argv) { return ovra::runEntryPoint(argc, argv); }

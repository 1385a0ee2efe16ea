// The start-up floor of the tray benchmark (bench/tray): a QCoreApplication that answers the first
// line it reads with one line, as a tool mode answers its first request, and exits when its input
// ends.
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string line;
    std::getline(std::cin, line);
    std::fputs("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n", stdout);
    std::fflush(stdout);
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

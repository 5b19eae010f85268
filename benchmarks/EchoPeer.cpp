// The benchmarks' echo peer as a program of its own, for clients written in
// another language (benchmarks/python_roundtrip.py): prints the port it listens
// on, then echoes until its standard input ends. Its threads run where it is
// started (taskset).
#include "EchoServer.h"

#include <iostream>
#include <limits>

int main()
{
    EchoServer server;
    std::cout << server.port() << std::endl;
    std::cin.ignore(std::numeric_limits<std::streamsize>::max());
    return 0;
}

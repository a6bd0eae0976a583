// A second process for the platform tests: holds shared memory on command. One command per line on standard input,
// one answer per line on standard output:
//   open NAME SIZE    -> "created", "joined" or "failed"
//   write OFFSET BYTE -> "ok"
//   read OFFSET       -> the byte in decimal
//   close             -> "ok"
//   claim NAME NOW    -> "granted" or "refused": a Space claim on the record NAME at NOW milliseconds
//   hold NAME         -> "held" or "failed": takes that record's lock and keeps it
//   exit              -> leaves at once, closing nothing
//   anything else     -> "?"
#include "platform/SharedMemory.h"
#include "platform/SpaceClaim.h"

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

int main()
{
    auto memory = Brennick::Platform::makeSharedMemory();
    auto bytes = [&] { return static_cast<unsigned char*> (memory->data()); };
    std::map<std::string, std::unique_ptr<Brennick::Platform::SpaceClaim>> claims;
    auto claimNamed = [&] (const std::string& name) -> Brennick::Platform::SpaceClaim&
    {
        auto& claim = claims[name];
        if (! claim)
            claim = std::make_unique<Brennick::Platform::SpaceClaim> (name);
        return *claim;
    };
    std::string line;
    while (std::getline (std::cin, line))
    {
        std::istringstream words (line);
        std::string command;
        words >> command;
        if (command == "open")
        {
            std::string name;
            std::size_t size = 0;
            words >> name >> size;
            if (! memory->open (name, size))
                std::cout << "failed" << std::endl;
            else
                std::cout << (memory->isCreator() ? "created" : "joined") << std::endl;
        }
        else if (command == "write")
        {
            std::size_t offset = 0;
            unsigned value = 0;
            words >> offset >> value;
            bytes()[offset] = static_cast<unsigned char> (value);
            std::cout << "ok" << std::endl;
        }
        else if (command == "read")
        {
            std::size_t offset = 0;
            words >> offset;
            std::cout << static_cast<unsigned> (bytes()[offset]) << std::endl;
        }
        else if (command == "close")
        {
            memory->close();
            std::cout << "ok" << std::endl;
        }
        else if (command == "claim")
        {
            std::string name;
            std::uint64_t now = 0;
            words >> name >> now;
            std::cout << (claimNamed (name).claim (now) ? "granted" : "refused") << std::endl;
        }
        else if (command == "hold")
        {
            std::string name;
            words >> name;
            std::cout << (claimNamed (name).holdUntilExit() ? "held" : "failed") << std::endl;
        }
        else if (command == "exit")
        {
            std::_Exit (0);
        }
        else
        {
            std::cout << "?" << std::endl;
        }
    }
}

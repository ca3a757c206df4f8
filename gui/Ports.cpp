#include "gui/Ports.h"

#include <algorithm>
#include <cstring>

#include "platform/PortOpen.h"

std::vector<CommPortInfo> SystemPorts(LogFile* log, bool findAll) {
    std::vector<CommPortInfo> ports(kCommPortListCapacity);
    uint32_t count = kCommPortListCapacity;
    CommPortEnumContext context;
    context.log = log;
    if (CommPortEnum(&context, ports.data(), &count, findAll ? 1 : 0) < 1) count = 0;
    ports.resize(std::min<uint32_t>(count, kCommPortListCapacity));
    return ports;
}

int RowOfNamedPort(const std::vector<CommPortInfo>& ports, const std::string& name) {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (ports[i].name == name) return static_cast<int>(i);
    const std::string device = PortDevicePath(name);
    for (std::size_t i = 0; i < ports.size(); ++i)
        if (PortDevicePath(ports[i].name) == device) return static_cast<int>(i);
    return -1;
}

void AddNamedPort(std::vector<CommPortInfo>* ports, const std::string& name) {
    if (name.empty() || RowOfNamedPort(*ports, name) >= 0) return;
    CommPortInfo entry;
    entry.name = name;
    std::strncpy(entry.description, name.c_str(), kPortDescriptionChars);
    entry.description[kPortDescriptionChars] = '\0';
    if (ports->size() >= kCommPortListCapacity) ports->resize(kCommPortListCapacity - 1);
    ports->push_back(entry);
}

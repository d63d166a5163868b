#pragma once

#include <QByteArray>

// A complete manager-view status document with every record present once.
inline const QByteArray managerViewDocument = R"({
  "enabled": true, "logEnabled": false, "status": "NORMAL", "open": 2, "newOpen60s": 1, "peakOpen": 3,
  "totalOpened": 12, "capturedUtc": "2026-12-30T10:00:00.123Z", "selectedHqPlayerHost": "127.0.0.1",
  "limit": {"scope": "hqplayer", "enabled": true, "attempts60s": 4, "effectiveLimit": 8},
  "groups": [{"target": "127.0.0.1:4321", "open": 2, "oldestSeconds": 30, "rxBytes": 1000, "txBytes": 200}],
  "connections": [{"id": 7, "target": "127.0.0.1:4321", "owner": "push", "reason": "status", "remote": "127.0.0.1:4321",
                   "local": "127.0.0.1:50000", "ageSeconds": 30, "rxBytes": 1000, "txBytes": 200}],
  "hqPlayerTargets": [],
  "manager": {
    "serverInstanceId": "A1", "version": "1.0.0",
    "power": {"enabled": true, "state": "on", "observationRunning": true},
    "runtime": {"host": "127.0.0.1", "port": 4321, "endpoint": "127.0.0.1:4321", "name": "HQPlayer Desktop",
                "searchActive": false, "selectionRequired": false, "available": true, "observationHost": "127.0.0.1",
                "pushConnected": true, "pushError": ""},
    "config": {"roonDesiredEnabled": true, "logs": {"diagnostic": false, "ranking": false, "roon": false}},
    "roon": {"effectiveEnabled": true, "phase": "connected", "connected": true, "authorized": true, "coreName": "Core",
             "host": "192.168.1.2", "port": 9330, "activeZone": "Living Room", "error": ""},
    "hqplayers": [],
    "localePreference": {"locale": "de", "revision": 2}
  }
})";

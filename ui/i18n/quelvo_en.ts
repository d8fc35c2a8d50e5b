<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>ContentView</name>
    <message>
        <source>Not hearing anything? Play some audio. If it still waits, allow Quelvo in System Settings › Privacy &amp; Security › Screen &amp; System Audio Recording (“System Audio Recording Only”), then reopen it.</source>
        <comment>The key names another system's settings; on Linux the sound server and the output device are what to check.</comment>
        <translation>Not hearing anything? Make sure something is playing. If it still waits, check that the sound server (PipeWire or PulseAudio) is running and that the music plays through the default output device, then start Quelvo again.</translation>
    </message>
</context>
</TS>

@echo off
rem Installs the Vexa AVI Codec (stream type TQXn) for every program on this
rem computer: copies the DLL of each architecture into the system folder of
rem that architecture and registers it with Video for Windows. Run it from an
rem administrator's command prompt in the folder that holds x86\ and x64\.
setlocal
set "here=%~dp0"
set "key=HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32"

rem A 32-bit command prompt on 64-bit Windows sees SysWOW64 as System32:
rem start over in the 64-bit one.
if defined PROCESSOR_ARCHITEW6432 (
    "%SystemRoot%\Sysnative\cmd.exe" /c "%~f0" %*
    exit /b
)
set "native=%SystemRoot%\System32"

if exist "%SystemRoot%\SysWOW64\" goto wow64

copy /y "%here%x86\vexacodec.dll" "%native%\vexacodec.dll" >nul
if errorlevel 1 goto failed
reg add "%key%" /v vidc.TQXn /t REG_SZ /d vexacodec.dll /f >nul
if errorlevel 1 goto failed
goto done

:wow64
copy /y "%here%x64\vexacodec.dll" "%native%\vexacodec.dll" >nul
if errorlevel 1 goto failed
copy /y "%here%x86\vexacodec.dll" "%SystemRoot%\SysWOW64\vexacodec.dll" >nul
if errorlevel 1 goto failed
reg add "%key%" /v vidc.TQXn /t REG_SZ /d vexacodec.dll /f /reg:64 >nul
if errorlevel 1 goto failed
reg add "%key%" /v vidc.TQXn /t REG_SZ /d vexacodec.dll /f /reg:32 >nul
if errorlevel 1 goto failed

:done
echo Vexa AVI Codec installed.
exit /b 0

:failed
echo Vexa AVI Codec could not be installed: run this from an administrator's command prompt. 1>&2
exit /b 1

/* Made by scripts/startup-layout: the code the reader runs from its start to its first full
   screen, ahead of the rest of its text, so that the start-up maps in as little code as it
   can. Linked in by src/viewer/CMakeLists.txt, which leaves it out for a linker without it.
   Each function is followed by the builds whose start-up ran it; tests/startup_layout holds
   them against the built reader's symbols. Compiler: GNU 12.2.0. */
SECTIONS
{
  .text.startup_path : {
    *(.text.startup .text.startup.*)
    *crt*.o(.text .text.*)
    *libc_nonshared.a:*(.text .text.*)
    *libgcc.a:cpuinfo.o(.text .text.*)
    *(.text._GLOBAL__sub_I__ZN6viewer6p_textE)  /* Release RelWithDebInfo */
    *(.text._GLOBAL__sub_I__ZN7console6screenEv)  /* Release RelWithDebInfo */
    *(.text._GLOBAL__sub_I__ZN8keyboard4flagE)  /* Release RelWithDebInfo */
    *(.text._GLOBAL__sub_I_eh_alloc.cc)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter10ShowCursorERKN7console6ScreenERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter6ForgetEii)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter6MoveToEiiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter6RenderERKN7console6ScreenERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter7DrawRowEiRKSt5arrayIN7console4CellELm80EEiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter8ClearAllERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEb)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter8PutCellsEiiiRKSt5arrayIN7console4CellELm80EERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriter9SetPenForEhRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriterC1ENS_17FrameCapabilitiesERKSt5arrayINS_10GlyphBytesELm256EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11FrameWriterC2ENS_17FrameCapabilitiesERKSt5arrayINS_10GlyphBytesELm256EE)
    *(.text._ZN2pc11MachineBase12AttachScreenEPKN7console6ScreenE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase12SetTickCountEm)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase14FlushTypeaheadEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase15SetTerminalSizeEii)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase16ReleaseUnwatchedEh)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase17KeepBeforeLeavingESt8functionIFvbEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MachineBase8ReadPortEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MemoryBlockC1EmNS_9ResidencyE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc11MemoryBlockC2EmNS_9ResidencyE)
    *(.text._ZN2pc11UseTerminfoEPKci)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12InputDecoder29SetShiftAddsTenToFunctionKeysEb)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12InputDecoder4FeedESt17basic_string_viewIcSt11char_traitsIcEEmRSt6vectorISt7variantIJNS_8KeyEventENS_15KittyFlagsReplyENS_21DeviceAttributesReplyENS_11FocusChangeENS_10PastedTextEEESaISC_EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12InputDecoder5DrainEbRSt6vectorISt7variantIJNS_8KeyEventENS_15KittyFlagsReplyENS_21DeviceAttributesReplyENS_11FocusChangeENS_10PastedTextEEESaIS8_EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12InputDecoder6ExpireEmRSt6vectorISt7variantIJNS_8KeyEventENS_15KittyFlagsReplyENS_21DeviceAttributesReplyENS_11FocusChangeENS_10PastedTextEEESaIS8_EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12TerminfoFlagEPKc)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_110FileSource4SizeEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_111BlankSavingIRZNS_11FrameWriter6RenderERKN7console6ScreenERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEEUliE0_RZNS2_6RenderES6_SD_EUliE1_EEiRKNS0_3RunEOT_OT0_)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_114DifferingCellsERKSt5arrayIN7console4CellELm80EES6_Pm.constprop.0)  /* RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine10ArmRestoreEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine11StartScreenEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine12WaitForInputEm)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine14TakeScreenSizeEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine4SendESt17basic_string_viewIcSt11char_traitsIcEEb)  /* RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine4SendESt17basic_string_viewIcSt11char_traitsIcEEb.constprop.0)  /* Release */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine5NowMsEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine7PresentEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine8DispatchEm)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachine9ReadInputEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachineC1Ev)  /* Release RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_115TerminalMachineC2Ev)
    *(.text._ZN2pc12_GLOBAL__N_123CharacterTypeLocaleNameEv)  /* RelWithDebInfo */
    *(.text._ZN2pc12_GLOBAL__N_17InstallEiPFviEib)  /* RelWithDebInfo */
    *(.text._ZN2pc14InstallMachineEPNS_7MachineE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc14TerminfoNumberEPKc)  /* Release RelWithDebInfo */
    *(.text._ZN2pc14TerminfoStringB5cxx11EPKc)  /* Release RelWithDebInfo */
    *(.text._ZN2pc14WithoutPaddingB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc16ExpandCapabilityERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEii)  /* Release RelWithDebInfo */
    *(.text._ZN2pc16MessagesLanguageEPKcS1_S1_)  /* RelWithDebInfo */
    *(.text._ZN2pc16TakeSignalEventsEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc17FrameCapabilitiesC1EOS0_)  /* RelWithDebInfo */
    *(.text._ZN2pc17FrameCapabilitiesC2EOS0_)
    *(.text._ZN2pc17FrameCapabilitiesD1Ev)  /* RelWithDebInfo */
    *(.text._ZN2pc17FrameCapabilitiesD2Ev)
    *(.text._ZN2pc17Utf8GlyphEncodingEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc18BuildRestoreStringB5cxx11EbRKNS_16RestoreSequencesE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc18LocaleNameSaysUtf8ESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc19ArmEmergencyRestoreERKNS_16EmergencyRestoreE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc19KeyReleaseInference6ExpireEmRSt6vectorINS_8KeyEventESaIS2_EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc19LeaveEndsToMainLoopEb)  /* Release RelWithDebInfo */
    *(.text._ZN2pc20RegionResetAtAnySizeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc21CreateTerminalMachineEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc21LoadFrameCapabilitiesEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc22InstallTerminalSignalsEi)  /* Release RelWithDebInfo */
    *(.text._ZN2pc29MessagesLanguageOfEnvironmentEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc6LookOfERKN7console4CellERKNS_10ColourCapsERKSt5arrayIDiLm256EE)  /* Release RelWithDebInfo */
    *(.text._ZN2pc6Stream4FillEv)  /* Release RelWithDebInfo */
    *(.text._ZN2pc6Stream4GetsEPci)  /* Release RelWithDebInfo */
    *(.text._ZN2pc6Stream4OpenEPKcS2_)  /* Release RelWithDebInfo */
    *(.text._ZN2pc6Stream4ReadEPvmm)  /* Release RelWithDebInfo */
    *(.text._ZN2pc7machineEv)  /* Release RelWithDebInfo */
    *(.text._ZN4book16ReadOffsetValuesERN2pc6StreamEm)  /* Release RelWithDebInfo */
    *(.text._ZN4book8HeadRows4NextEv)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer11PlaceKeeperC1ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEElRKSt6vectorIiSaIiEE)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer11PlaceKeeperC2ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEElRKSt6vectorIiSaIiEE)
    *(.text._ZN6viewer11ReadOffsetsERN2pc6StreamEji)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer12ReadContentsERN2pc6StreamE)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer13ContentsTable3AddESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer14ContentsScreenERKNS_13ContentsTableERKSt6vectorIiSaIiEERN2pc6StreamERKNS_10SubScreensE)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer14RedrawOnResizeC1ESt8functionIFvvEE)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer14RedrawOnResizeC2ESt8functionIFvvEE)
    *(.text._ZN6viewer20FollowTerminalHeightEv)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer24AnswerInformationRequestEiPPc)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer3RunEiPPc)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer8ListRowsEv)  /* Release RelWithDebInfo */
    *(.text._ZN6viewer9NumChrPrnEhhih)  /* Release RelWithDebInfo */
    *(.text._ZN7console10AppendUtf8ERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEDi)  /* Release RelWithDebInfo */
    *(.text._ZN7console12_GLOBAL__N_13PutEhNS0_9WriteKindENS0_8ControlsE)  /* Release RelWithDebInfo */
    *(.text._ZN7console12_GLOBAL__N_15WriteESt17basic_string_viewIcSt11char_traitsIcEENS0_9WriteKindENS0_8ControlsE)  /* RelWithDebInfo */
    *(.text._ZN7console12_GLOBAL__N_15WriteESt17basic_string_viewIcSt11char_traitsIcEENS0_9WriteKindENS0_8ControlsE.constprop.0)  /* Release */
    *(.text._ZN7console12_GLOBAL__N_15WriteESt17basic_string_viewIcSt11char_traitsIcEENS0_9WriteKindENS0_8ControlsE.constprop.1)  /* Release */
    *(.text._ZN7console12_GLOBAL__N_18LineDownEh)  /* Release RelWithDebInfo */
    *(.text._ZN7console12_GLOBAL__N_18PutPlainEPNS_4CellEPKhmS4_NS0_8ControlsE)  /* Release */
    *(.text._ZN7console14_setcursortypeEi)  /* Release RelWithDebInfo */
    *(.text._ZN7console14textbackgroundEi)  /* Release RelWithDebInfo */
    *(.text._ZN7console16cputs_attributedESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN7console19cputs_teletype_textESt17basic_string_viewIcSt11char_traitsIcEE)  /* Release RelWithDebInfo */
    *(.text._ZN7console4rowsEv)  /* Release RelWithDebInfo */
    *(.text._ZN7console6clrscrEv)  /* Release RelWithDebInfo */
    *(.text._ZN7console6gotoxyEii)  /* Release RelWithDebInfo */
    *(.text._ZN7console6screenEv)  /* Release RelWithDebInfo */
    *(.text._ZN7console7SetBellEPFvvE)  /* Release RelWithDebInfo */
    *(.text._ZN7console9textcolorEi)  /* Release RelWithDebInfo */
    *(.text._ZN8keyboard12Wait_releaseEh)  /* Release RelWithDebInfo */
    *(.text._ZN8keyboard12Wait_releaseEhh)  /* Release RelWithDebInfo */
    *(.text._ZN8keyboard17Release_unwatchedEh)  /* Release RelWithDebInfo */
    *(.text._ZN8keyboard9Flush_kbdEv)  /* Release RelWithDebInfo */
    *(.text._ZN8keyboard9Read_scanEv)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter10ForegroundB5cxx11Ei)  /* RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter17ErasesToEndOfLineEh)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter4MoveEiiii)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter7RowCostERKSt5arrayIN7console4CellELm80EEbS6_RKNS0_8RowBytesE)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter8BlankRunERKSt5arrayIN7console4CellELm80EEii)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter8ExpandedILm81EE3GetIZNKS0_10EraseCharsB5cxx11EiEUlvE_EERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEmOT_)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11FrameWriter9TailStartERKSt5arrayIN7console4CellELm80EE)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11MachineBase10ScreenRowsEv)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc11MachineBase12InputWaitEndEmRKNS_19KeyReleaseInferenceE)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc12InputDecoder11ParseEscapeESt17basic_string_viewIcSt11char_traitsIcEEb)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc12InputDecoder8DeadlineEv)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc12InputDecoder8ParseCsiESt17basic_string_viewIcSt11char_traitsIcEEb)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc12InputDecoder8ParseOneESt17basic_string_viewIcSt11char_traitsIcEEb)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc12_GLOBAL__N_115TerminalMachine12ResumeStringEv)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc19KeyReleaseInference8DeadlineEv)  /* Release RelWithDebInfo */
    *(.text._ZNK2pc6Stream4TellEv)  /* Release RelWithDebInfo */
    *(.text._ZNK6viewer13ContentsTable5TitleEm)  /* RelWithDebInfo */
    *(.text._ZNK6viewer13ContentsTableixEm)  /* Release RelWithDebInfo */
    *(.text._ZNSt6vectorIN2pc11FrameWriter8RowBytesESaIS2_EE17_M_default_appendEm)  /* RelWithDebInfo */
    *(.text._ZNSt6vectorIN2pc11MemoryBlockESaIS1_EE17_M_realloc_insertIJRKmNS0_9ResidencyEEEEvN9__gnu_cxx17__normal_iteratorIPS1_S3_EEDpOT_)  /* RelWithDebInfo */
    *(.text._ZNSt6vectorIN2pc11MemoryBlockESaIS1_EE17_M_realloc_insertIJmNS0_9ResidencyEEEEvN9__gnu_cxx17__normal_iteratorIPS1_S3_EEDpOT_)  /* RelWithDebInfo */
    *(.text._ZNSt6vectorISt7variantIJN2pc8KeyEventENS1_15KittyFlagsReplyENS1_21DeviceAttributesReplyENS1_11FocusChangeENS1_10PastedTextEEESaIS7_EE15_M_range_insertIN9__gnu_cxx17__normal_iteratorIPS7_S9_EEEEvSE_T_SF_St20forward_iterator_tag.isra.0)  /* RelWithDebInfo */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE10_M_replaceEmmPKcm)  /* RelWithDebInfo */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE6appendEPKcm)  /* Release */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9_M_mutateEmmPKcm)  /* RelWithDebInfo */
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE9push_backEc)  /* RelWithDebInfo */
    *(.text._ZdlPv)  /* Release RelWithDebInfo */
    *(.text._ZdlPvm)  /* Release RelWithDebInfo */
    *(.text._Znam)  /* Release RelWithDebInfo */
    *(.text._Znwm)  /* Release RelWithDebInfo */
    *(.text.__cpu_indicator_init)  /* Release RelWithDebInfo */
    *(.text.atexit)  /* Release RelWithDebInfo */
    *(.text.get_available_features.constprop.0)  /* Release RelWithDebInfo */
    *(.text.has_cpu_feature.part.0.constprop.0)  /* Release RelWithDebInfo */
    *(.text.main)  /* Release RelWithDebInfo */
    *(.text.set_cpu_feature.constprop.0)  /* Release RelWithDebInfo */
  }
}
INSERT BEFORE .text;

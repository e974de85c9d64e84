<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="tiles" tilewidth="16" tileheight="16" tilecount="212" columns="16">
 <image source="tiles.png" width="256" height="224"/>
 <tile id="1">
  <properties>
   <property name="chip" value="Floor"/>
  </properties>
 </tile>
 <tile id="2">
  <properties>
   <property name="chip" value="Block"/>
  </properties>
 </tile>
 <tile id="3">
  <properties>
   <property name="chip" value="Cube"/>
  </properties>
 </tile>
 <tile id="4">
  <properties>
   <property name="chip" value="CubeMetal"/>
  </properties>
 </tile>
 <tile id="5">
  <properties>
   <property name="chip" value="ExBox"/>
  </properties>
 </tile>
 <tile id="6">
  <properties>
   <property name="chip" value="WpBox"/>
  </properties>
 </tile>
 <tile id="7">
  <properties>
   <property name="chip" value="Pipe"/>
  </properties>
 </tile>
 <tile id="8">
  <properties>
   <property name="chip" value="ExBoxEmpty"/>
  </properties>
 </tile>
 <tile id="9">
  <properties>
   <property name="chip" value="ExBoxHop"/>
  </properties>
 </tile>
 <tile id="10">
  <properties>
   <property name="chip" value="ReverseBox"/>
  </properties>
 </tile>
 <tile id="11">
  <properties>
   <property name="chip" value="FlipPipe"/>
  </properties>
 </tile>
 <tile id="16">
  <properties>
   <property name="chip" value="HiddenCube"/>
  </properties>
 </tile>
 <tile id="17">
  <properties>
   <property name="chip" value="BreakFloor"/>
  </properties>
 </tile>
 <tile id="18">
  <properties>
   <property name="chip" value="BreakFloorSneak"/>
  </properties>
 </tile>
 <tile id="19">
  <properties>
   <property name="chip" value="FallCube"/>
  </properties>
 </tile>
 <tile id="20">
  <properties>
   <property name="chip" value="FallCubeSneak"/>
  </properties>
 </tile>
 <tile id="21">
  <properties>
   <property name="chip" value="PoleRunaway"/>
  </properties>
 </tile>
 <tile id="22">
  <properties>
   <property name="chip" value="PoleRolling"/>
  </properties>
 </tile>
 <tile id="23">
  <properties>
   <property name="chip" value="PoleCrash"/>
  </properties>
 </tile>
 <tile id="32">
  <properties>
   <property name="chip" value="ExBox0Coin"/>
  </properties>
 </tile>
 <tile id="33">
  <properties>
   <property name="chip" value="ExBox1Apple"/>
  </properties>
 </tile>
 <tile id="34">
  <properties>
   <property name="chip" value="ExBox2Berry"/>
  </properties>
 </tile>
 <tile id="35">
  <properties>
   <property name="chip" value="ExBox3Candy"/>
  </properties>
 </tile>
 <tile id="36">
  <properties>
   <property name="chip" value="ExBox4RedPull"/>
  </properties>
 </tile>
 <tile id="37">
  <properties>
   <property name="chip" value="ExBox5"/>
  </properties>
 </tile>
 <tile id="38">
  <properties>
   <property name="chip" value="ExBox6"/>
  </properties>
 </tile>
 <tile id="39">
  <properties>
   <property name="chip" value="ExBox7"/>
  </properties>
 </tile>
 <tile id="40">
  <properties>
   <property name="chip" value="WpBox0Peel"/>
  </properties>
 </tile>
 <tile id="41">
  <properties>
   <property name="chip" value="WpBox1Knife"/>
  </properties>
 </tile>
 <tile id="42">
  <properties>
   <property name="chip" value="WpBox2Bomb"/>
  </properties>
 </tile>
 <tile id="43">
  <properties>
   <property name="chip" value="WpBox3Kick"/>
  </properties>
 </tile>
 <tile id="44">
  <properties>
   <property name="chip" value="WpBox4Laser"/>
  </properties>
 </tile>
 <tile id="45">
  <properties>
   <property name="chip" value="WpBox5"/>
  </properties>
 </tile>
 <tile id="46">
  <properties>
   <property name="chip" value="WpBox6"/>
  </properties>
 </tile>
 <tile id="47">
  <properties>
   <property name="chip" value="WpBox7"/>
  </properties>
 </tile>
 <tile id="128">
  <properties>
   <property name="chip" value="Coin"/>
  </properties>
 </tile>
 <tile id="129">
  <properties>
   <property name="chip" value="Pac"/>
  </properties>
 </tile>
 <tile id="130">
  <properties>
   <property name="chip" value="Slyme"/>
  </properties>
 </tile>
 <tile id="131">
  <properties>
   <property name="chip" value="Helmet"/>
  </properties>
 </tile>
 <tile id="132">
  <properties>
   <property name="chip" value="Mask"/>
  </properties>
 </tile>
 <tile id="133">
  <properties>
   <property name="chip" value="Ninja"/>
  </properties>
 </tile>
 <tile id="134">
  <properties>
   <property name="chip" value="Invador"/>
  </properties>
 </tile>
 <tile id="135">
  <properties>
   <property name="chip" value="Ghost"/>
  </properties>
 </tile>
 <tile id="136">
  <properties>
   <property name="chip" value="Galaga"/>
  </properties>
 </tile>
 <tile id="137">
  <properties>
   <property name="chip" value="Galaga2"/>
  </properties>
 </tile>
 <tile id="138">
  <properties>
   <property name="chip" value="Galaga3"/>
  </properties>
 </tile>
 <tile id="139">
  <properties>
   <property name="chip" value="PacDash"/>
  </properties>
 </tile>
 <tile id="140">
  <properties>
   <property name="chip" value="SlymeMetal"/>
  </properties>
 </tile>
 <tile id="141">
  <properties>
   <property name="chip" value="CloneJumper"/>
  </properties>
 </tile>
 <tile id="142">
  <properties>
   <property name="chip" value="NinjaKun"/>
  </properties>
 </tile>
 <tile id="143">
  <properties>
   <property name="chip" value="HelmetStand"/>
  </properties>
 </tile>
 <tile id="144">
  <properties>
   <property name="chip" value="MegaPac"/>
  </properties>
 </tile>
 <tile id="145">
  <properties>
   <property name="chip" value="MegaMask"/>
  </properties>
 </tile>
 <tile id="146">
  <properties>
   <property name="chip" value="MegaPacChaser"/>
  </properties>
 </tile>
 <tile id="147">
  <properties>
   <property name="chip" value="Dummy147"/>
  </properties>
 </tile>
 <tile id="148">
  <properties>
   <property name="chip" value="InvadorUfo"/>
  </properties>
 </tile>
 <tile id="149">
  <properties>
   <property name="chip" value="InvadorUfo2"/>
  </properties>
 </tile>
 <tile id="150">
  <properties>
   <property name="chip" value="InvadorBullet"/>
  </properties>
 </tile>
 <tile id="151">
  <properties>
   <property name="chip" value="InvadorBullets"/>
  </properties>
 </tile>
 <tile id="152">
  <properties>
   <property name="chip" value="GhostPuku"/>
  </properties>
 </tile>
 <tile id="153">
  <properties>
   <property name="chip" value="GhostPukuFeint"/>
  </properties>
 </tile>
 <tile id="154">
  <properties>
   <property name="chip" value="GhostArima"/>
  </properties>
 </tile>
 <tile id="155">
  <properties>
   <property name="chip" value="GalagaArray"/>
  </properties>
 </tile>
 <tile id="156">
  <properties>
   <property name="chip" value="GalagaArray2"/>
  </properties>
 </tile>
 <tile id="157">
  <properties>
   <property name="chip" value="GalagaCurve"/>
  </properties>
 </tile>
 <tile id="158">
  <properties>
   <property name="chip" value="GalagaReverse"/>
  </properties>
 </tile>
 <tile id="159">
  <properties>
   <property name="chip" value="InvadorDanmaku"/>
  </properties>
 </tile>
 <tile id="160">
  <properties>
   <property name="chip" value="CloneLinc"/>
  </properties>
 </tile>
 <tile id="161">
  <properties>
   <property name="chip" value="CloneGuyL"/>
  </properties>
 </tile>
 <tile id="162">
  <properties>
   <property name="chip" value="CloneTee"/>
  </properties>
 </tile>
 <tile id="163">
  <properties>
   <property name="chip" value="CloneDuctP"/>
  </properties>
 </tile>
 <tile id="164">
  <properties>
   <property name="chip" value="CloneNapoleon"/>
  </properties>
 </tile>
 <tile id="165">
  <properties>
   <property name="chip" value="CloneCaptain"/>
  </properties>
 </tile>
 <tile id="166">
  <properties>
   <property name="chip" value="Dummy166"/>
  </properties>
 </tile>
 <tile id="167">
  <properties>
   <property name="chip" value="Dummy167"/>
  </properties>
 </tile>
 <tile id="176">
  <properties>
   <property name="chip" value="x2Pac"/>
  </properties>
 </tile>
 <tile id="177">
  <properties>
   <property name="chip" value="x4Pac"/>
  </properties>
 </tile>
 <tile id="178">
  <properties>
   <property name="chip" value="x6Pac"/>
  </properties>
 </tile>
 <tile id="179">
  <properties>
   <property name="chip" value="xXPac"/>
  </properties>
 </tile>
 <tile id="180">
  <properties>
   <property name="chip" value="x2Slyme"/>
  </properties>
 </tile>
 <tile id="181">
  <properties>
   <property name="chip" value="x4Slyme"/>
  </properties>
 </tile>
 <tile id="182">
  <properties>
   <property name="chip" value="x6Slyme"/>
  </properties>
 </tile>
 <tile id="183">
  <properties>
   <property name="chip" value="xXSlyme"/>
  </properties>
 </tile>
 <tile id="184">
  <properties>
   <property name="chip" value="x2Helmet"/>
  </properties>
 </tile>
 <tile id="185">
  <properties>
   <property name="chip" value="x4Helmet"/>
  </properties>
 </tile>
 <tile id="186">
  <properties>
   <property name="chip" value="x6Helmet"/>
  </properties>
 </tile>
 <tile id="187">
  <properties>
   <property name="chip" value="xXHelmet"/>
  </properties>
 </tile>
 <tile id="188">
  <properties>
   <property name="chip" value="x2Mask"/>
  </properties>
 </tile>
 <tile id="189">
  <properties>
   <property name="chip" value="x4Mask"/>
  </properties>
 </tile>
 <tile id="190">
  <properties>
   <property name="chip" value="x6Mask"/>
  </properties>
 </tile>
 <tile id="191">
  <properties>
   <property name="chip" value="xXMask"/>
  </properties>
 </tile>
 <tile id="192">
  <properties>
   <property name="chip" value="Spike"/>
  </properties>
 </tile>
 <tile id="193">
  <properties>
   <property name="chip" value="SpikeCycle"/>
  </properties>
 </tile>
 <tile id="194">
  <properties>
   <property name="chip" value="SpikeHide"/>
  </properties>
 </tile>
 <tile id="195">
  <properties>
   <property name="chip" value="SpikeMurio"/>
  </properties>
 </tile>
 <tile id="196">
  <properties>
   <property name="chip" value="SpikeFall"/>
  </properties>
 </tile>
 <tile id="197">
  <properties>
   <property name="chip" value="SpikeFallSneak"/>
  </properties>
 </tile>
 <tile id="198">
  <properties>
   <property name="chip" value="SpikeHideMega"/>
  </properties>
 </tile>
 <tile id="199">
  <properties>
   <property name="chip" value="Dummy199"/>
  </properties>
 </tile>
 <tile id="200">
  <properties>
   <property name="chip" value="CloudEnemy"/>
  </properties>
 </tile>
 <tile id="201">
  <properties>
   <property name="chip" value="CloudDrop"/>
  </properties>
 </tile>
 <tile id="202">
  <properties>
   <property name="chip" value="CloudThunder"/>
  </properties>
 </tile>
 <tile id="203">
  <properties>
   <property name="chip" value="PipeFlower"/>
  </properties>
 </tile>
 <tile id="204">
  <properties>
   <property name="chip" value="PipePaclion"/>
  </properties>
 </tile>
 <tile id="205">
  <properties>
   <property name="chip" value="PipePaclions"/>
  </properties>
 </tile>
 <tile id="206">
  <properties>
   <property name="chip" value="PipeInvadors"/>
  </properties>
 </tile>
 <tile id="207">
  <properties>
   <property name="chip" value="PipeShips"/>
  </properties>
 </tile>
 <tile id="208">
  <properties>
   <property name="chip" value="JumpBox"/>
  </properties>
 </tile>
 <tile id="209">
  <properties>
   <property name="chip" value="JumpBoxRev"/>
  </properties>
 </tile>
 <tile id="210">
  <properties>
   <property name="chip" value="WarpA"/>
  </properties>
 </tile>
 <tile id="211">
  <properties>
   <property name="chip" value="WarpB"/>
  </properties>
 </tile>
</tileset>
